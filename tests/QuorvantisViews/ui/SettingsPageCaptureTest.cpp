// SPDX-License-Identifier: GPL-3.0-or-later
// The settings page drawn for a person to look at in <build>/ui-checks/settings-page: every pane at
// the window's wide and narrow page area, General with auto-paste off and on, Transcription local
// and hosted signed out and in, Account signed in and out, busy under its note, and updates with a
// message; three of them against references.
#include "../DeterministicViewFixture.h"

#include <QuorvantisProduct/update/ProductUpdaterCoordinator.h>
#include <QuorvantisViews/settings/ProductSettingsPage.h>
#include <QuorvantisViews/toolkit/ProductMetrics.h>

#include <tests/support/views/ReferenceImages.h>
#include <tests/support/views/SessionScenario.h>
#include <tests/support/views/ViewCapture.h>

#include <QCoreApplication>

namespace SettingsPageCaptureTest {
// An available coordinator whose last check was refused, so the group shows its message.
class SettingsCaptureUpdater final : public ProductUpdaterCoordinator {
public:
    bool isAvailable() const override { return true; }
};

class SettingsPageCapture : public DeterministicViewFixture {
protected:
    ViewCapture capture { QStringLiteral("settings-page") };
};

TEST_F(SettingsPageCapture, EveryPaneInItsStates)
{
    SettingsCaptureUpdater updater;
    updater.checkForUpdates();
    const struct {
        const char *scenario;
        SettingsPage pane;
        const char *state;
        std::function<void(ProductSession &)> prepare;
        bool reference;
    } cases[] = {
        { "settings", SettingsPage::general, "general", {}, false },
        { "settings", SettingsPage::general, "general-auto-paste",
          [](ProductSession &session) {
              session.updatePreferences([](ProductPreferences &preferences) { preferences.autoPaste = true; });
          },
          true },
        { "settings", SettingsPage::general, "general-updates",
          [&updater](ProductSession &session) { session.updater = &updater; }, false },
        { "recording", SettingsPage::general, "general-busy", {}, false },
        { "recording", SettingsPage::audio, "audio", {}, false },
        { "settings", SettingsPage::transcription, "transcription-local", {}, false },
        { "hosted-signed-out", SettingsPage::transcription, "transcription-hosted-signed-out", {}, false },
        { "hosted-loaded", SettingsPage::transcription, "transcription-hosted", {}, true },
        { "settings", SettingsPage::keyboard, "keyboard", {}, false },
        { "settings", SettingsPage::appearance, "appearance", {}, false },
        { "settings", SettingsPage::account, "account-signed-in", {}, true },
        { "ready-without-account", SettingsPage::account, "account-signed-out", {}, false },
    };
    for (const auto &entry : cases) {
        // The page area of the wide and the narrow window, beside the sidebar.
        for (const QSize size : { QSize(1000 - ProductMetrics::sidebar, 640), QSize(800 - ProductMetrics::sidebar, 520) }) {
            const QString state = QStringLiteral("%1-%2x%3").arg(QLatin1String(entry.state)).arg(size.width()).arg(size.height());
            SCOPED_TRACE(state.toStdString());
            SessionScenario scenario(QString::fromLatin1(entry.scenario));
            if (entry.prepare)
                entry.prepare(scenario.session());
            scenario.session().openSettings(entry.pane);
            ProductSettingsPage page(scenario.session(), scenario.viewContext(desktop));
            QCoreApplication::sendPostedEvents();
            ASSERT_TRUE(capture.capture(page, size, state));
            if (entry.reference && size.height() == 640) {
                const QString name = QStringLiteral("settings-page/") + QLatin1String(entry.state);
                expectMatchesReference(capture.light(), name + QStringLiteral("-light"));
                expectMatchesReference(capture.dark(), name + QStringLiteral("-dark"));
            }
        }
    }
}
}
