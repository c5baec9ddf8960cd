// SPDX-License-Identifier: GPL-3.0-or-later
// The view toolkit's costs on an offscreen QApplication: a tinted 16 px symbol drawn the first time
// and from the cache (the goal for a cached one is under 5 µs), and one ViewRefresh taking in a
// burst of 1,000 session announcements up to its single refresh.
#include <QuorvantisViews/toolkit/TintedSymbolCache.h>
#include <QuorvantisViews/toolkit/ViewRefresh.h>
#include <QuorvantisViews/toolkit/ViewToolkit.h>

#include <QuorvantisProduct/session/ProductSession.h>

#include <tests/support/FakeDesktopSettings.h>
#include <tests/support/FakeScheduler.h>
#include <tests/support/FakeSessionDriver.h>

#include <QApplication>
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
