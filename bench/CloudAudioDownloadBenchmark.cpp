// SPDX-License-Identifier: GPL-3.0-or-later
// The cloud audio client: a verified playback download of the largest canonical file (86,400,044
// bytes) from the hosted double over loopback TLS (MB/s), and the longest main-thread step while
// its body streams. The double's TLS server runs on the same main thread, so its share is counted
// too.
#include <QuorvantisCloudIntegration/audio/CanonicalCloudWAV.h>
#include <QuorvantisCloudIntegration/audio/CloudAudioClient.h>

#include <QuorvantisFoundation/SharedTask.h>
#include <QuorvantisFoundation/SystemScheduler.h>

#include <tests/doubles/hosted/HostedDouble.h>
#include <tests/support/EventLoop.h>
#include <tests/support/TestCertificates.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

namespace {

const QString kBenchmarkRecording = QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff");

QCoro::Task<HostedAccessCredential> benchmarkCredential(QString token)
{
    HostedAccessCredential credential;
    credential.token = std::move(token);
    co_return credential;
}

void BM_VerifiedDownloadOfTheLargestFile(benchmark::State &state)
{
    const qint64 pcmBytes = CanonicalCloudWAV::kMaximumPCMBytes;
    QByteArray wav = CanonicalCloudWAV::header(pcmBytes);
    wav.resize(CanonicalCloudWAV::kMaximumFileBytes);
    for (qint64 index = CanonicalCloudWAV::kHeaderBytes; index < wav.size(); ++index)
        wav[index] = char(index * 131);

    HostedDouble hosted(TestCertificates::shared().serverConfiguration);
    hosted.audio.store(kBenchmarkRecording, wav);
    const QString token = QString::fromLatin1(hosted.broker.grantAccessToken());
    SystemScheduler scheduler(QCoreApplication::instance());
    QTemporaryDir folder;
    CloudAudioClient client(APIBase(hosted.apiBase()), folder.filePath(QStringLiteral("cloud-audio-cache")),
                            [token] { return benchmarkCredential(token); },
                            CloudAudioClient::Configuration{&scheduler, {TestCertificates::shared().authority}});
    bool streaming = false;
    hosted.server().observeAnswers([&](const HttpStandIn::Request &request, int) {
        streaming = !request.path.endsWith("/metadata");
    });

    qint64 longestWhileStreaming = 0;
    for (auto _ : state) {
        client.removeCachedAudio(kBenchmarkRecording);
        streaming = false;
        // A timer that should fire every millisecond: the widest gap between two firings is the
        // longest step the main thread took meanwhile.
        QElapsedTimer clock;
        QTimer tick;
        tick.setInterval(1);
        tick.setTimerType(Qt::PreciseTimer);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 step = clock.restart();
            if (streaming)
                longestWhileStreaming = std::max(longestWhileStreaming, step);
        });
        clock.start();
        tick.start();
        const SharedTask<QUrl> playing(client.playbackURL(kBenchmarkRecording));
        runUntil([&] { return playing.isFinished(); }, std::chrono::minutes(2));
        tick.stop();
        try {
            waitFor(playing.future());
        } catch (...) {
            state.SkipWithError("the download was not verified");
        }
    }
    state.SetBytesProcessed(state.iterations() * CanonicalCloudWAV::kMaximumFileBytes);
    state.counters["longest_streaming_step_ms"] = double(longestWhileStreaming);
}

} // namespace

BENCHMARK(BM_VerifiedDownloadOfTheLargestFile)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
