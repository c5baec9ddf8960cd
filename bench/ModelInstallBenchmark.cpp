// SPDX-License-Identifier: GPL-3.0-or-later
// Speech models: verification of a 148 MB model (throughput, and how far the peak resident
// memory rises: it reads 1 MiB at a time, so the rise must stay flat), and the longest
// main-thread step while a 32 MiB model downloads over loopback TLS (progress must not stall the
// window). The TLS server runs on the same main thread, so its share is counted too.

#include "ResidentMemory.h"

#include <QuorvantisFoundation/SystemScheduler.h>
#include <QuorvantisLocalIntegration/models/HTTPSModelTransport.h>
#include <QuorvantisLocalIntegration/models/LocalModelInstaller.h>

#include <tests/doubles/http-stand-in/HttpStandIn.h>
#include <tests/support/EventLoop.h>
#include <tests/support/TestCertificates.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

namespace {

constexpr qint64 kBaseModelBytes = 147951465;

// Writes a model of `size` bytes a mebibyte at a time and returns its catalog entry.
LocalModelDownload writeModel(const QString &path, qint64 size)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray piece(1 << 20, Qt::Uninitialized);
    for (qint64 index = 0; index < piece.size(); ++index)
        piece[index] = char(index * 131);
    for (qint64 left = size; left > 0; left -= piece.size()) {
        const QByteArrayView part(piece.constData(), std::min<qint64>(left, piece.size()));
        file.write(part.data(), part.size());
        hash.addData(part);
    }
    LocalModelDownload model;
    model.id = QStringLiteral("bench");
    model.fileName = QStringLiteral("ggml-bench.bin");
    model.byteCount = size;
    model.sha256 = QString::fromLatin1(hash.result().toHex());
    return model;
}

void BM_VerifyModel(benchmark::State &state)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("model.bin"));
    const LocalModelDownload model = writeModel(path, kBaseModelBytes);
    resetPeakResidentSize();
    const qint64 before = statusKiB("VmHWM");
    for (auto _ : state)
        LocalModelInstaller::verify(path, model);
    state.SetBytesProcessed(state.iterations() * kBaseModelBytes);
    state.counters["peak_rise_KiB"] = double(statusKiB("VmHWM") - before);
}

void BM_LongestMainThreadStepDuringDownload(benchmark::State &state)
{
    const qint64 size = 32 * 1024 * 1024;
    QTemporaryDir folder;
    const LocalModelDownload written = writeModel(folder.filePath(QStringLiteral("source.bin")), size);
    QFile source(folder.filePath(QStringLiteral("source.bin")));
    source.open(QIODevice::ReadOnly);
    HttpStandIn server(&TestCertificates::shared().serverConfiguration);
    server.answerRaw("/model.bin", "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(size) + "\r\n\r\n" + source.readAll());
    LocalModelDownload model = written;
    model.source = QUrl(server.url(QStringLiteral("/model.bin"), QStringLiteral("localhost")));
    HTTPSModelTransport::Options options{.policy = ModelDownloadPolicy(QStringLiteral("localhost"), {}),
                                         .extraCertificateAuthorities = {TestCertificates::shared().authority}};
    auto transport = std::make_shared<HTTPSModelTransport>(std::make_shared<SystemScheduler>(QCoreApplication::instance()), options);

    qint64 longest = 0;
    qint64 longestWhileStreaming = 0;
    for (auto _ : state) {
        QTemporaryDir models;
        LocalModelInstaller installer(models.path(), transport);
        // A timer that should fire every millisecond: the widest gap between two firings is the
        // longest step the main thread took meanwhile.
        QElapsedTimer clock;
        QTimer tick;
        tick.setInterval(1);
        tick.setTimerType(Qt::PreciseTimer);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 step = clock.restart();
            longest = std::max(longest, step);
            if (installer.state().received() > 0)
                longestWhileStreaming = std::max(longestWhileStreaming, step);
        });
        clock.start();
        tick.start();
        installer.install(model, [](const QString &) { return true; }, {});
        runUntil([&] { return installer.isWorkSettled(); }, std::chrono::minutes(2));
        tick.stop();
        if (installer.state().stateCase() != ModelInstallState::Case::installed)
            state.SkipWithError("the download did not install");
    }
    state.SetBytesProcessed(state.iterations() * size);
    state.counters["longest_step_ms"] = double(longest);
    // Once the body streams, that is without the connection's set-up.
    state.counters["longest_streaming_step_ms"] = double(longestWhileStreaming);
}

} // namespace

BENCHMARK(BM_VerifyModel)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongestMainThreadStepDuringDownload)->Iterations(3)->Unit(benchmark::kMillisecond);
