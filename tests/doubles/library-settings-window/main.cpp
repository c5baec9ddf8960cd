// SPDX-License-Identifier: GPL-3.0-or-later
// quorvantis-library-settings-window [--dark]
// The library's settings window as a host shows it, over a standalone engine on the fake engine
// desktop, the fake keyring and a temporary home, for the tests that read it over AT-SPI and
// look at it on the X display. Prints "ready" once the window is shown and active; the end of
// standard input quits.

#include <QuorvantisFoundation/SystemScheduler.h>
#include <QuorvantisLib/engine/RecordingEngine.h>
#include <QuorvantisLib/intent/VoiceShortcuts.h>
#include <QuorvantisLib/projects/ProjectStore.h>
#include <QuorvantisLib/settings/SettingsView.h>
#include <QuorvantisLib/settings/SettingsWindowController.h>

#include <tests/support/FakeDesktopSettings.h>
#include <tests/support/FakeEngineDesktop.h>
#include <tests/support/FakeSecretStore.h>
#include <tests/support/views/DeterministicViews.h>
#include <tests/support/views/ReadyOnActivation.h>

#include <tests/doubles/ExecUntilInputCloses.h>

#include <QApplication>
#include <QTemporaryDir>

int main(int argc, char **argv)
{
    prepareDeterministicViewProcess();
    QApplication application(argc, argv);
    FakeDesktopSettings desktop;
    const auto palette = startDeterministicViews(
        desktop, application.arguments().contains(QStringLiteral("--dark")) ? ColorScheme::dark : ColorScheme::light);

    QTemporaryDir home;
    SystemScheduler scheduler(&application);
    FakeEngineDesktop engineDesktop;
    const auto secrets = std::make_shared<FakeSecretStore>();
    RecordingEngineOperations operations = engineDesktop.fakeOperations();
    operations.secrets = secrets;
    const auto standard = PreferencesSuite::open(QStringLiteral("standard"), home.filePath(QStringLiteral("standard")));
    RecordingEngine engine(home.path(), PreferencesSuite::open(QStringLiteral("preferences"), home.filePath(QStringLiteral("preferences"))),
                           std::nullopt, true, nullptr, std::move(operations), scheduler);
    VoiceShortcuts shortcuts(home.path());
    ProjectStore projects(home.filePath(QStringLiteral("projects.json")));

    SettingsWindowController controller(
        [&] {
            return new SettingsView(engine, shortcuts, projects,
                                    { .environment = QProcessEnvironment(), .run = { .preferences = standard, .secrets = secrets } });
        },
        desktop);
    ReadyOnActivation ready;
    controller.show()->installEventFilter(&ready);

    return execUntilInputCloses(application);
}
