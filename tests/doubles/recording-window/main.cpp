// SPDX-License-Identifier: GPL-3.0-or-later
// quorvantis-recording-window [--dark]
// The main window's content over a product session that records for real: the engine driver on
// the sound server's default source, transcribed by the recognizer stand-in (it answers "hello
// from the tone") under the real sandbox launcher, signed in with an offline profile. For the
// end-to-end test that uses the window by keyboard and reads it over AT-SPI. Prints "ready" once
// the window is shown and active; the end of standard input quits.

#include <QuorvantisFoundation/SystemScheduler.h>
#include <QuorvantisLocalIntegration/provider/LocalWhisperProvider.h>
#include <QuorvantisPlatform/linux/PosixSpawnSandboxLauncher.h>
#include <QuorvantisProduct/session/ProductSession.h>
#include <QuorvantisViews/window/ProductRootView.h>

#include <tests/support/FakeDesktopSettings.h>
#include <tests/support/SystemRecordingDriver.h>
#include <tests/support/WhisperStandIn.h>
#include <tests/support/views/DeterministicViews.h>
#include <tests/support/views/ReadyOnActivation.h>
#include <tests/support/views/SessionScenario.h>

#include <QApplication>
#include <QSocketNotifier>
#include <QTemporaryDir>

#include <cstdio>

#include <unistd.h>

namespace {

ProductAccount offlineAccount()
{
    return ProductAccount { .id = QStringLiteral("account-1"), .name = QStringLiteral("Ada"),
                            .email = QStringLiteral("ada@example.com"), .isSignedIn = true,
                            .isOfflineProfile = true };
}

}

int main(int argc, char **argv)
{
    prepareDeterministicViewProcess();
    QApplication application(argc, argv);
    const SystemDesktopServices desktopServices;
    if (!desktopServices.isComplete()) {
        std::fputs("quorvantis-recording-window: the desktop services of scripts/ci-services are missing\n", stderr);
        return 1;
    }
    FakeDesktopSettings desktop;
    const auto palette = startDeterministicViews(
        desktop, application.arguments().contains(QStringLiteral("--dark")) ? ColorScheme::dark : ColorScheme::light);

    QTemporaryDir home;
    stand_in::writeModel(home.filePath(QStringLiteral("model.bin")), { .text = QStringLiteral("hello from the tone") });
    const auto store = std::make_shared<PreferencesStore>(home.filePath(QStringLiteral("preferences")));
    ProductPreferences preferences;
    preferences.localExecutablePath = stand_in::executable();
    preferences.localModelPath = home.filePath(QStringLiteral("model.bin"));
    store->save(preferences);

    SystemScheduler scheduler(&application);
    const QString state = home.filePath(QStringLiteral("state"));
    auto driver = makeSystemRecordingDriver(home.filePath(QStringLiteral("Library")), desktopServices, scheduler,
        [&scheduler, state](const ProductPreferences &chosen) -> std::shared_ptr<RecordingTranscriptionProvider> {
            return std::make_shared<LocalWhisperProvider>(LocalWhisperProvider::from(chosen,
                { .launcher = std::make_shared<PosixSpawnSandboxLauncher>(stand_in::launcher()),
                  .scheduler = scheduler,
                  .runtime = {},
                  .stateDirectory = state,
                  .timing = {} }));
        });
    ProductSession session(ProductSession::Configuration {
        .driver = driver, .store = store, .isPreview = false, .scheduler = &scheduler });
    session.setAccount(offlineAccount());

    // The views' services of the tests, over this session and the real scheduler.
    SessionScenario services(QStringLiteral("ready"));
    ViewContext context = services.viewContext(desktop);
    context.noticeSession = &session;
    context.scheduler = &scheduler;
    context.modelInstaller = nullptr;

    ProductRootView window(session, context);
    window.setWindowTitle(QStringLiteral("Quorvantis recording window"));
    window.resize(1000, 640);
    ReadyOnActivation ready;
    window.installEventFilter(&ready);
    window.show();
    window.activateWindow();

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&input] {
        char buffer[256];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
        }
    });
    return application.exec();
}
