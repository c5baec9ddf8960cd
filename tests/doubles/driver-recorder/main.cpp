// SPDX-License-Identifier: GPL-3.0-or-later
// Records through the engine driver and the real engine until it is killed, so that tests can
// check what a crash in the middle of a capture leaves in the Library.
//
//   quorvantis-driver-recorder <library folder>
//       starts a capture of the sound server's default source, transcribed by a provider that
//       answers "hello world"; prints "recorded <seconds>" each time the recorded time grows.

#include <QuorvantisFoundation/DeferredLauncher.h>
#include <QuorvantisFoundation/SystemScheduler.h>
#include <QuorvantisProduct/driver/PublicEngineDriver.h>

#include <tests/support/FakeTranscriptionProvider.h>
#include <tests/support/SystemDesktopServices.h>

#include <QGuiApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    // The services open their own display connections; the application needs no window.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() != 2) {
        std::fprintf(stderr, "usage: quorvantis-driver-recorder <library folder>\n");
        return 2;
    }
    const SystemDesktopServices desktop;
    if (!desktop.isComplete()) {
        std::fprintf(stderr, "the desktop services of scripts/ci-services are missing\n");
        return 1;
    }
    SystemScheduler scheduler(&application);
    const auto provider = std::make_shared<FakeTranscriptionProvider>();
    const auto driver = std::make_shared<PublicEngineDriver>(PublicEngineDriver::Configuration{
        .stateDirectory = arguments[1],
        .originDirectory = std::nullopt,
        .pasteTargetSnapshot = [] { return std::nullopt; },
        .stationSnapshot = {},
        .providerFactory = [provider](const ProductPreferences &) { return provider; },
        .engineOperations = desktop.engineOperations(),
        .scheduler = &scheduler,
    });
    double reported = 0;
    driver->setOnEvent([&reported](const DriverEvent &event) {
        const auto *shown = std::get_if<DriverEvent::Snapshot>(&event.payload);
        if (shown && shown->snapshot.elapsed > reported) {
            reported = shown->snapshot.elapsed;
            std::printf("recorded %.3f\n", reported);
            std::fflush(stdout);
        }
    });
    launch(&application, [driver]() -> QCoro::Task<void> {
        try {
            QCoro::Task<void> started = driver->start(ProductPreferences());
            co_await started;
        } catch (const std::exception &error) {
            std::fprintf(stderr, "%s\n", error.what());
            QCoreApplication::exit(1);
        }
    });
    return application.exec();
}
