// SPDX-License-Identifier: GPL-3.0-or-later
// Log lines written from 8 threads at once into one home's log (stamp and hand-over, then on the
// log's thread redaction, open and append), until the last is in the file.
#include <QuorvantisLib/diagnostics/NativeAppLog.h>

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {
void writeLogLines(benchmark::State &state)
{
    static QTemporaryDir home;
    const QString message = QStringLiteral("paste_delivery outcome=confirmed chars=42 thread=%1").arg(state.thread_index());
    for (auto _ : state)
        NativeAppLog::write(message, home.path());
    NativeAppLog::waitForWrites();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(writeLogLines)->Threads(8)->UseRealTime();
}
