// SPDX-License-Identifier: GPL-3.0-or-later
// The search for the JSON a companion printed: 1 MB of log lines holding one recording list, and
// 16 MiB (the cap of a captured output) of openings that never close, which the search gives up on
// at its budget.
#include <QuorvantisLib/companion/JsonCandidates.h>

#include <benchmark/benchmark.h>

namespace {
QString logWithOneList(qsizetype bytes)
{
    const QString line = QStringLiteral("[INFO] 2026-01-02T03:04:05Z sync step {worker=3} [ok]\n");
    QString output;
    output.reserve(bytes);
    while (output.size() < bytes / 2)
        output += line;
    output += QStringLiteral(R"([{"id":"r1","raw_text":"hello [world]","tags":["a"]},{"id":"r2","raw_text":"}{"}])");
    output += u'\n';
    while (output.size() < bytes)
        output += line;
    return output;
}

void jsonCandidatesInLogLines(benchmark::State &state)
{
    const QString output = logWithOneList(1'000'000);
    for (auto _ : state) {
        const QuorvantisCLI::JsonCandidates found = QuorvantisCLI::jsonCandidates(output);
        if (found.texts.size() != 1 || found.stoppedAtBudget)
            state.SkipWithError("expected one candidate");
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(jsonCandidatesInLogLines)->Unit(benchmark::kMillisecond);

void jsonCandidatesOfUnmatchedOpenings(benchmark::State &state)
{
    const QString output(16 * 1024 * 1024, u'[');
    for (auto _ : state) {
        const QuorvantisCLI::JsonCandidates found = QuorvantisCLI::jsonCandidates(output);
        if (!found.stoppedAtBudget)
            state.SkipWithError("expected the search to stop at its budget");
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(jsonCandidatesOfUnmatchedOpenings)->Unit(benchmark::kMillisecond)->Iterations(1);
}
