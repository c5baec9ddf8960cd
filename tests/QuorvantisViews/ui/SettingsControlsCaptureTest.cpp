// SPDX-License-Identifier: GPL-3.0-or-later
// Settings controls drawn for a person to look at in <build>/ui-checks/settings: the auto-submit
// group with no, three and the most rules, and switch rows with and without a detail; the group
// with three rules against references.
#include "../DeterministicViewFixture.h"
#include "CapturedSettingsGroup.h"

#include <QuorvantisViews/controls/ProductDivider.h>
#include <QuorvantisViews/settings/AutoSubmitSettingsView.h>
#include <QuorvantisViews/settings/SettingsSwitchRow.h>

#include <tests/support/views/ReferenceImages.h>
#include <tests/support/views/SessionScenario.h>
#include <tests/support/views/ViewCapture.h>

#include <QVBoxLayout>

namespace SettingsControlsCaptureTest {
class SettingsControlsCapture : public DeterministicViewFixture {
protected:
    ViewCapture capture { QStringLiteral("settings") };
};

TEST_F(SettingsControlsCapture, TheAutoSubmitGroup)
{
    const struct {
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
        ASSERT_TRUE(capture.capture(group, group.fittingSize(), QString::fromLatin1(entry.state)));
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
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new SettingsSwitchRow(scenario.session(), QStringLiteral("Auto-paste"),
                                            QStringLiteral("Insert your transcript into the app you were using."),
                                            &ProductPreferences::autoPaste));
    layout->addWidget(new ProductDivider);
    layout->addWidget(new SettingsSwitchRow(scenario.session(), QStringLiteral("Play completion sound"), std::nullopt,
                                            &ProductPreferences::completionSound));
    CapturedSettingsGroup group(QStringLiteral("App"), rows, context);
    EXPECT_TRUE(capture.capture(group, group.fittingSize(), QStringLiteral("switch-rows")));
}
}
