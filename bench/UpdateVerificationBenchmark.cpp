// SPDX-License-Identifier: GPL-3.0-or-later
// Updates: verification of a 150 MB archive in its staging file (memory-mapped, one Ed25519
// check over the whole), its throughput and how far the process's anonymous memory rises: the
// peak resident rise less the archive's own mapped pages, which must stay under 1 MiB.

#include "ResidentMemory.h"

#include <QuorvantisPlatform/update/StagedUpdate.h>

#include <tests/support/TestSigningKey.h>

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr qint64 kArchiveBytes = 150'000'000;

void BM_VerifyStagedArchive(benchmark::State &state)
{
    QTemporaryDir folder;
    const QString copy = folder.filePath(QStringLiteral("Quorvantis.AppImage"));
    QByteArray archive(kArchiveBytes, Qt::Uninitialized);
    for (qint64 index = 0; index < archive.size(); ++index)
        archive[index] = char(index * 131 + (index >> 16));
    const TestSigningKey key;
    const QByteArray signature = key.sign(archive);

    StagedUpdate staged(copy);
    staged.open();
    for (qint64 offset = 0; offset < archive.size(); offset += 1 << 20)
        staged.write(archive.mid(offset, 1 << 20));
    archive = QByteArray();
    // The first check reads the file into the cache: the measured ones find it there, as the
    // check right after a download does.
    staged.verify(kArchiveBytes, key.publicKey(), signature);

    qint64 anonymousRise = 0;
    for (auto _ : state) {
        resetPeakResidentSize();
        const qint64 before = statusKiB("VmRSS");
        staged.verify(kArchiveBytes, key.publicKey(), signature);
        anonymousRise = std::max(anonymousRise, statusKiB("VmHWM") - before - kArchiveBytes / 1024);
    }
    state.SetBytesProcessed(state.iterations() * kArchiveBytes);
    state.counters["anonymous_rise_KiB"] = double(anonymousRise);
}

}

BENCHMARK(BM_VerifyStagedArchive)->Iterations(5)->Unit(benchmark::kMillisecond);
