// SPDX-License-Identifier: GPL-3.0-or-later
// Settings controls drawn for a person to look at in <build>/ui-checks/settings: the auto-submit
// group with no, three and the most rules, switch rows with and without a detail, the local speech
// model group and the hosted provider and model group in their states; the group with three rules,
// a model download and the loaded hosted catalog against references.
#include "../DeterministicViewFixture.h"
#include "CapturedSettingsGroup.h"

#include <QuorvantisViews/controls/ProductDivider.h>
#include <QuorvantisLocalIntegration/models/LocalModelSelectionCheck.h>
#include <QuorvantisViews/settings/AutoSubmitSettingsView.h>
#include <QuorvantisViews/settings/HostedTranscriptionSettings.h>
#include <QuorvantisViews/settings/LocalModelSetupView.h>
#include <QuorvantisViews/settings/SettingsGroup.h>
#include <QuorvantisViews/settings/SettingsSwitchRow.h>

#include <tests/support/views/ReferenceImages.h>
#include <tests/support/views/SessionScenario.h>
#include <tests/support/views/ViewCapture.h>

#include <QVBoxLayout>

namespace SettingsControlsCaptureTest {
// Draws groups of settings controls into image files, one image per state. The tests with several
// states walk a table whose rows name a scenario; each row gets its own session, a new view over
// it and a titled group around the view, captured at the size the group asks for. Rows picked out
// for it are then compared with stored light and dark references. The comparison reads the images
// held by the shared capture object, so it has to come before the next capture replaces them.
class SettingsControlsCapture : public DeterministicViewFixture {
protected:
    ViewCapture capture { QStringLiteral("settings") };
};

TEST_F(SettingsControlsCapture, TheAutoSubmitGroup)
{
    const struct {
        // Selects the session to start from, while the state below names the image.
        const char *scenario;
        const char *state;
    } cases[] = {
        { "ready", "auto-submit-empty" },
        { "auto-submit", "auto-submit-three" },
        { "auto-submit-64", "auto-submit-64" },
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.state);
        SessionScenario scenario(QString::fromLatin1(entry.scenario));
        const ViewContext context = scenario.viewContext(desktop);
        CapturedSettingsGroup group(QStringLiteral("Auto-submit"), new AutoSubmitSettingsView(scenario.session(), context),
                            context);
        // A failed capture ends the test here, so the comparison below never runs on images left
        // from an earlier row.
        ASSERT_TRUE(capture.capture(group, group.fittingSize(), QString::fromLatin1(entry.state)));
        // Wrapping both sides compares the characters; a bare == on two C strings would compare
        // their addresses.
        if (QLatin1String(entry.state) == QLatin1String("auto-submit-three")) {
            expectMatchesReference(capture.light(), QStringLiteral("settings/auto-submit-three-light"));
            expectMatchesReference(capture.dark(), QStringLiteral("settings/auto-submit-three-dark"));
        }
    }
}

TEST_F(SettingsControlsCapture, SwitchRowsWithAndWithoutDetail)
{
    SessionScenario scenario(QStringLiteral("auto-submit"));
    const ViewContext context = scenario.viewContext(desktop);
    auto *rows = new QWidget;
    auto *layout = new QVBoxLayout(rows);
    // With no margins and no spacing, the divider lies directly against the rows above and below
    // it.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The member pointer tells the row which preference it stands for, so one row class serves any
    // switch of this kind. The second row passes no detail and shows the other form.
    layout->addWidget(new SettingsSwitchRow(scenario.session(), QStringLiteral("Auto-paste"),
                                            QStringLiteral("Insert your transcript into the app you were using."),
                                            &ProductPreferences::autoPaste));
    layout->addWidget(new ProductDivider);
    layout->addWidget(new SettingsSwitchRow(scenario.session(), QStringLiteral("Play completion sound"), std::nullopt,
                                            &ProductPreferences::completionSound));
    CapturedSettingsGroup group(QStringLiteral("App"), rows, context);
    EXPECT_TRUE(capture.capture(group, group.fittingSize(), QStringLiteral("switch-rows")));
}

TEST_F(SettingsControlsCapture, TheLocalSpeechModelGroup)
{
    const struct {
        const char *scenario;
        const char *state;
        // Set for the custom runtime row alone, whose image shows the advanced part of the view.
        bool advanced;
        bool reference;
    } cases[] = {
        { "local-without-model", "local-model-none", false, false },
        { "local-model-downloading", "local-model-downloading", false, true },
        { "local-model-selected", "local-model-selected", false, false },
        { "local-model-damaged", "local-model-needs-repair", false, false },
        { "local-model-failed", "local-model-failed", false, false },
        { "local-model-custom-runtime", "local-model-advanced", true, false },
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.state);
        SessionScenario scenario(QString::fromLatin1(entry.scenario));
        const ViewContext context = scenario.viewContext(desktop);
        auto *view = new LocalModelSetupView(scenario.session(), context, SessionScenario::localModels());
        // Has to come before the group is measured, because the advanced part can change the
        // height the group needs.
        view->setAdvanced(entry.advanced);
        // A selected model's row shows its verdict, not the check running.
        ASSERT_TRUE(scenario.advanceUntil([view] {
            // An absent result counts as finished, so a view that has nothing to report does not
            // hold up the wait. A result that is present must have left the checking state; if
            // that does not happen, the assertion fails instead of an interim state being drawn.
            const auto &result = view->selectionCheck().result();
            return !result || result->state != LocalModelSelectionCheck::State::checking;
        }));
        // Delivers what the finished check has queued, such as layout requests, before the group
        // measures the view.
        QCoreApplication::sendPostedEvents();
        CapturedSettingsGroup group(QStringLiteral("Local speech model"), view, context);
        ASSERT_TRUE(capture.capture(group, group.fittingSize(), QString::fromLatin1(entry.state)));
        if (entry.reference) {
            // For the downloading row the names are "settings/local-model-downloading-light" and,
            // below, the same with "-dark".
            expectMatchesReference(capture.light(), QStringLiteral("settings/%1-light").arg(QLatin1String(entry.state)));
            expectMatchesReference(capture.dark(), QStringLiteral("settings/%1-dark").arg(QLatin1String(entry.state)));
        }
        // Called after the capture and the comparison, so nothing it sets going can show up in
        // this row's images, and while the scenario that owns the transport still exists.
        scenario.modelTransport().release();
    }
}

TEST_F(SettingsControlsCapture, TheHostedProviderAndModelGroup)
{
    const struct {
        const char *scenario;
        bool reference;
    } cases[] = {
        { "hosted-signed-out", false }, { "hosted-loading", false }, { "hosted-loaded", true },
        { "hosted-loaded-fixed", false }, { "hosted-unavailable", false }, { "hosted-load-failed", false },
    };
    for (const auto &entry : cases) {
        // Here the scenario name doubles as the image name, so renaming a scenario also renames
        // its image and, for "hosted-loaded", the references looked up.
        const QString state = QString::fromLatin1(entry.scenario);
        SCOPED_TRACE(entry.scenario);
        SessionScenario scenario(state);
        const ViewContext context = scenario.viewContext(desktop);
        CapturedSettingsGroup group(QStringLiteral("Provider and model"), new HostedTranscriptionSettings(scenario.session(), context),
                            context);
        ASSERT_TRUE(capture.capture(group, group.fittingSize(), state));
        if (entry.reference) {
            expectMatchesReference(capture.light(), QStringLiteral("settings/%1-light").arg(state));
            expectMatchesReference(capture.dark(), QStringLiteral("settings/%1-dark").arg(state));
        }
    }
}
}
