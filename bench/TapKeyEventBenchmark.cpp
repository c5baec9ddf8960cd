// SPDX-License-Identifier: GPL-3.0-or-later
// The tap key's observer runs for every key, click and wheel step of the desktop: one raw event
// through its translation, the source's filter and the decision, in a stream of typing, taps of the
// tap key and wheel steps.
#include <QuorvantisApp/shortcut/SystemFunctionKeyEventSource.h>
#include <QuorvantisPlatform/linux/TapKeyEventTranslator.h>

#include <tests/support/FakeActivationNotifications.h>
#include <tests/support/FakeFunctionKeyTapDriver.h>
#include <tests/support/FakeSleepNotifications.h>

#include <benchmark/benchmark.h>

#include <X11/extensions/XI2.h>

#include <vector>

namespace {
constexpr int kTapKey = 105;
constexpr int kShiftKey = 50;

void rawEventThroughTranslationFilterAndDecision(benchmark::State &state)
{
    auto *tap = new FakeFunctionKeyTapDriver;
    const auto trustNeverChanges = [](QObject &, std::function<void()>) { return QMetaObject::Connection(); };
    SystemFunctionKeyEventSource source(std::unique_ptr<FunctionKeyTapDriver>(tap), [] { return true; },
        trustNeverChanges, std::make_shared<FakeActivationNotifications>(), std::make_shared<FakeSleepNotifications>());
    int handled = 0;
    source.start([&handled](const FunctionKeyInput &) { ++handled; });
    TapKeyEventTranslator translator(kTapKey, {kShiftKey, 37, 64, 133}, {});

    std::vector<XInput2RawEvent> stream;
    for (const int letter : {38, 39, 40, 41}) {
        stream.push_back({XI_RawKeyPress, letter, 0});
        stream.push_back({XI_RawKeyRelease, letter, 0});
    }
    stream.push_back({XI_RawKeyPress, kTapKey, 0});
    stream.push_back({XI_RawKeyRelease, kTapKey, 0});
    stream.push_back({XI_RawButtonPress, 5, 0});
    stream.push_back({XI_RawButtonRelease, 5, 0});
    quint32 milliseconds = 0;
    std::size_t next = 0;
    for (auto _ : state) {
        XInput2RawEvent event = stream[next];
        next = (next + 1) % stream.size();
        event.serverTime = milliseconds += 50;
        if (const std::optional<FunctionKeyInput> input = translator.translate(event))
            benchmark::DoNotOptimize(tap->send(*input));
    }
    benchmark::DoNotOptimize(handled);
}
BENCHMARK(rawEventThroughTranslationFilterAndDecision)->Unit(benchmark::kNanosecond);
}
