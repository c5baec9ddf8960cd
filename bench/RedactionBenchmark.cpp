// SPDX-License-Identifier: GPL-3.0-or-later
// Redaction of a 64 KB log text that mixes plain diagnostics with every kind of credential.
#include <QuorvantisLib/diagnostics/NativeErrorSanitizer.h>

#include <QStringList>

#include <benchmark/benchmark.h>

namespace {
QString mixedText(qsizetype size)
{
    const QStringList lines = {
        QStringLiteral("finish status=completed pcm_bytes=48000 generation=12"),
        QStringLiteral("request failed: Authorization: Bearer eyJhbGciOiJIUzI1NiJ9.payload.signature"),
        QStringLiteral("Incorrect API key provided: sk-proj-abcdefghijklmnop1234. See the account page"),
        QStringLiteral("{\"model\": \"small\", \"access_token\": \"abc.def.ghi\", \"language\": \"en\"}"),
        QStringLiteral("GET https://service.example/callback?state=xyz&token=0123456789&next=home"),
        QStringLiteral("environment OPENAI_API_KEY=sk-live-0000000000000000, HOME=/home/user"),
        QStringLiteral("pipeline_timing pipeline_id=0F8FAD5B-D9CB-469F-A165-70867728950E stage=release elapsed_ms=0"),
        QStringLiteral("Распознавание завершено: 42 символа, язык=ru, password: тайна; конец"),
    };
    QString text;
    for (qsizetype i = 0; text.size() < size; ++i)
        text += lines.at(i % lines.size()) + u'\n';
    text.truncate(size);
    return text;
}

void redactMixedText(benchmark::State &state)
{
    const QString text = mixedText(64 * 1024);
    for (auto _ : state)
        benchmark::DoNotOptimize(NativeErrorSanitizer::sanitize(text));
    state.SetBytesProcessed(state.iterations() * text.size() * qsizetype(sizeof(QChar)));
}
BENCHMARK(redactMixedText)->Unit(benchmark::kMillisecond);
}
