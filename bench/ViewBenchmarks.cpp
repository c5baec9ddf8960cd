// SPDX-License-Identifier: GPL-3.0-or-later
// The view toolkit's costs on an offscreen QApplication: a tinted 16 px symbol drawn the first time
// and from the cache (the goal for a cached one is under 5 µs), one ViewRefresh taking in a
// burst of 1,000 session announcements up to its single refresh, and a ui test's capture of a
// 1000 × 640 view in both palettes with its comparison against references (goal: under 150 ms).
#include <QuorvantisViews/toolkit/TintedSymbolCache.h>
#include <QuorvantisViews/toolkit/ViewRefresh.h>
#include <QuorvantisViews/toolkit/ViewToolkit.h>

#include <QuorvantisProduct/session/ProductSession.h>

#include <tests/support/FakeDesktopSettings.h>
#include <tests/support/FakeScheduler.h>
#include <tests/support/FakeSessionDriver.h>
#include <tests/support/views/ReferenceImages.h>
#include <tests/support/views/SampleView.h>
#include <tests/support/views/SessionScenario.h>
#include <tests/support/views/ViewCapture.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QWidget>

#include <benchmark/benchmark.h>

namespace {
const QString kSymbol = QStringLiteral("play.fill");

void BM_TintedSymbolFirstDraw(benchmark::State &state)
{
    int shade = 0;
    for (auto _ : state) {
        // A new cache each time, so that the drawing is made; the icon theme's own lookup cache
        // stays warm, as it is after the first window.
        TintedSymbolCache cache;
        benchmark::DoNotOptimize(cache.pixmap(kSymbol, QColor(shade, 0, 0), 16));
        shade = (shade + 1) % 256;
    }
}
BENCHMARK(BM_TintedSymbolFirstDraw)->Unit(benchmark::kMicrosecond);

void BM_TintedSymbolCachedDraw(benchmark::State &state)
{
    TintedSymbolCache cache;
    const QColor color(0xf0, 0x8c, 0x00);
    cache.pixmap(kSymbol, color, 16);
    for (auto _ : state)
        benchmark::DoNotOptimize(cache.pixmap(kSymbol, color, 16));
}
BENCHMARK(BM_TintedSymbolCachedDraw)->Unit(benchmark::kMicrosecond);

void BM_ViewRefreshBurst(benchmark::State &state)
{
    FakeScheduler scheduler;
    ProductSession session(ProductSession::Configuration {
        .driver = std::make_shared<FakeSessionDriver>(),
        .isPreview = true,
        .scheduler = &scheduler,
    });
    QWidget view;
    int refreshes = 0;
    auto *refresh = new ViewRefresh(view, [&] { ++refreshes; });
    refresh->watch(&session, &ProductSession::changed);
    for (auto _ : state) {
        // The session's own signal, sent without the session's work around it.
        for (int index = 0; index < 1000; ++index)
            Q_EMIT session.changed();
        QCoreApplication::sendPostedEvents(refresh);
    }
    if (refreshes != int(state.iterations()))
        state.SkipWithError("a burst did not end in exactly one refresh");
    state.counters["announcements"] = 1000;
}
BENCHMARK(BM_ViewRefreshBurst)->Unit(benchmark::kMicrosecond);

void BM_CaptureAndCompare(benchmark::State &state)
{
    FakeDesktopSettings desktop;
    SessionScenario scenario(QStringLiteral("library"));
    SampleView view(scenario.session(), scenario.viewContext(desktop));
    const QSize size { 1000, 640 };
    ViewCapture capture(QStringLiteral("bench"));
    QTemporaryDir references;
    QTemporaryDir captures;
    if (!capture.capture(view, size, QStringLiteral("library"))
        || !ReferenceImages(references.path(), captures.path(), true).matches(capture.light(), QStringLiteral("library-light"))
        || !ReferenceImages(references.path(), captures.path(), true).matches(capture.dark(), QStringLiteral("library-dark"))) {
        state.SkipWithError("the first capture failed");
        return;
    }
    const ReferenceImages compared(references.path(), captures.path(), false);
    for (auto _ : state) {
        const bool matches = capture.capture(view, size, QStringLiteral("library"))
            && compared.matches(capture.light(), QStringLiteral("library-light"))
            && compared.matches(capture.dark(), QStringLiteral("library-dark"));
        if (!matches)
            state.SkipWithError("a capture did not match its reference");
    }
}
BENCHMARK(BM_CaptureAndCompare)->Unit(benchmark::kMillisecond);
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    benchmark::Initialize(&argc, argv);
    QApplication application(argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    FakeDesktopSettings desktop;
    const auto palette = startViewToolkit(desktop);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
