// SPDX-License-Identifier: GPL-3.0-or-later
// Records through the engine driver and the real engine until it is killed, so that tests can
// check what a crash in the middle of a capture leaves in the Library.
//
//   quorvantis-driver-recorder <library folder>
//       starts a capture of the sound server's default source, transcribed by a provider that
//       answers "hello world". What it has recorded is in the folder's capture journal.

#include <QuorvantisFoundation/DeferredLauncher.h>
#include <QuorvantisFoundation/SystemScheduler.h>
#include <QuorvantisProduct/driver/PublicEngineDriver.h>

#include <tests/support/FakeTranscriptionProvider.h>
#include <tests/support/SystemRecordingDriver.h>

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
    const auto driver = makeSystemRecordingDriver(arguments[1], desktop, scheduler,
            [provider](const ProductPreferences &) { return provider; });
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
