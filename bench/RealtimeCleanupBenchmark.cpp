// SPDX-License-Identifier: GPL-3.0-or-later
// The clean-up of the live realtime text, run on every change of it while a capture lasts: texts
// of 1,000 and 5,000 words with the fillers, stutters and repeated phrases of live recognition.
#include <QuorvantisLib/realtime/RealtimeTranscriptRules.h>

#include <QStringList>

#include <benchmark/benchmark.h>

namespace {
QString liveText(int words)
{
    const QStringList sentences = {
        QStringLiteral("so the the weekly report is is ready ,"),
        QStringLiteral("um we should send it to the team today ."),
        QStringLiteral("let me check the numbers let me check the numbers first"),
        QStringLiteral("Uh, the budget for the next quarter looks fine\nand the hiring plan too"),
        QStringLiteral("I think that I think that we can ship it on Friday !"),
    };
    QStringList text;
    for (int index = 0; text.size() < words; ++index)
        text.append(sentences.at(index % sentences.size()).split(u' '));
    return text.mid(0, words).join(u' ');
}

void cleanRealtimeText(benchmark::State &state)
{
    const QString text = liveText(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(RealtimeTranscriptRules::cleanRealtimeArtifactText(text));
}
BENCHMARK(cleanRealtimeText)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
}
