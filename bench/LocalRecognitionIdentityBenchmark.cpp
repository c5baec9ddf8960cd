// SPDX-License-Identifier: GPL-3.0-or-later
// What proving the recognizer and model unchanged costs: building the identity of a 150 MB model
// (both files hashed, bytes per second over the model), and one unchanged() of the monitor for a
// model six folders deep, the price every later preview round and step pays.
#include <QuorvantisLocalIntegration/runtime/LocalRecognitionIdentity.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr qint64 kModelBytes = 150 * 1000 * 1000;

// A recognizer and a 150 MB model of varied bytes, the model `depth` folders below the folder.
struct RuntimeFiles {
    explicit RuntimeFiles(int depth)
    {
        const QString root = QDir(folder.path()).canonicalPath();
        const QString models = root + QStringLiteral("/f").repeated(depth);
        QDir().mkpath(models);
        QFile executable(root + QStringLiteral("/whisper-cli"));
        executable.open(QIODevice::WriteOnly);
        executable.write(QByteArray(1 << 20, 'x'));
        executable.close();
        executable.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        QFile model(models + QStringLiteral("/model.bin"));
        model.open(QIODevice::WriteOnly);
        QByteArray chunk(1 << 20, Qt::Uninitialized);
        for (qsizetype index = 0; index < chunk.size(); ++index)
            chunk[index] = char(index * 131);
        QByteArray header("lmgg");
        header.append("\x99\xca\x00\x00", 4); // 51865, multilingual
        chunk.replace(0, header.size(), header);
        for (qint64 written = 0; written < kModelBytes; written += chunk.size())
            model.write(chunk.left(qsizetype(std::min<qint64>(chunk.size(), kModelBytes - written))));
        model.close();
        configuration = LocalWhisperConfiguration::validated(
            {.executableURL = QUrl::fromLocalFile(root + QStringLiteral("/whisper-cli")),
             .modelURL = QUrl::fromLocalFile(models + QStringLiteral("/model.bin")),
             .workingDirectory = QUrl::fromLocalFile(root + QStringLiteral("/local-runtime"))},
            {});
    }

    QTemporaryDir folder;
    LocalWhisperConfiguration configuration;
};

void BM_IdentityOfA150MBModel(benchmark::State &state)
{
    const RuntimeFiles files(1);
    for (auto _ : state)
        benchmark::DoNotOptimize(LocalRecognitionIdentity::build(files.configuration, QStringLiteral("en"), [] {}));
    state.SetBytesProcessed(state.iterations() * kModelBytes);
}
BENCHMARK(BM_IdentityOfA150MBModel)->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_UnchangedForAModelSixFoldersDeep(benchmark::State &state)
{
    const RuntimeFiles files(6);
    const LocalRecognitionIdentity identity = LocalRecognitionIdentity::build(files.configuration, QStringLiteral("en"), {});
    for (auto _ : state) {
        if (!identity.monitor->unchanged()) {
            state.SkipWithError("the monitor saw a change");
            return;
        }
    }
}
BENCHMARK(BM_UnchangedForAModelSixFoldersDeep)->Unit(benchmark::kMicrosecond);

} // namespace
