// SPDX-License-Identifier: GPL-3.0-or-later
// Opens the hosted audio coordinator of the Library folder FOLDER for the API at API_BASE with
// consent, reports a capture in progress, queues recording ID with the audio file AUDIO, writes
// "queued" to standard output once the queue's file is written and waits without end. The upload queue's test kills it with
// SIGKILL and looks at what it left. It never reaches the service: no upload starts while the
// capture runs.
#include <QuorvantisCloudIntegration/audio/HostedAudioCoordinator.h>
#include <QuorvantisFoundation/DeferredLauncher.h>
#include <QuorvantisFoundation/SystemScheduler.h>
#include <QuorvantisProduct/model/ProductPreferences.h>
#include <QuorvantisProduct/model/RecordingItem.h>

#include <QCoreApplication>

#include <cstdio>
#include <stdexcept>

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    if (argc != 5) {
        std::fputs("usage: quorvantis-audio-enqueuer FOLDER API_BASE ID AUDIO\n", stderr);
        return 2;
    }
    SystemScheduler scheduler(&application);
    HostedAudioCoordinator coordinator(
        APIBase(QString::fromLocal8Bit(argv[2])), QString::fromLocal8Bit(argv[1]),
        HostedAudioFiles::read(QString::fromLocal8Bit(argv[1])),
        []() -> QCoro::Task<HostedAccessCredential> { throw std::logic_error("no credential is asked for"); },
        CloudAudioClient::Configuration{&scheduler, {}});
    coordinator.setOnFailure([](const QString &message, const OperationScope &) {
        std::fprintf(stderr, "%s\n", qPrintable(message));
    });
    ProductPreferences consent;
    consent.mode = TranscriptionMode::hosted;
    consent.saveAudioAcrossDevices = true;
    coordinator.updatePreferences(consent);
    coordinator.setCaptureBusy(true);
    RecordingItem recording;
    recording.id = QString::fromLocal8Bit(argv[3]);
    recording.audioURL = QUrl::fromLocalFile(QString::fromLocal8Bit(argv[4]));
    coordinator.enqueue(recording);
    launch(&application, [&coordinator]() -> QCoro::Task<void> {
        QCoro::Task<bool> writing = coordinator.waitForWrites(std::chrono::seconds(10));
        if (!co_await std::move(writing)) {
            std::fputs("the queue was not written in time\n", stderr);
            co_return;
        }
        std::puts("queued");
        std::fflush(stdout);
    });
    return application.exec();
}
