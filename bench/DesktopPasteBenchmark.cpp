// SPDX-License-Identifier: GPL-3.0-or-later
// From the paste keystroke to the confirmed read-back, on the real desktop of scripts/ci-services.
// The target is the probe window, a Qt application: when Ctrl+V arrives its main loop fetches the
// clipboard from us, and only after that does it answer accessibility queries. Any wait of ours on
// the target while it waits for our clipboard shows here as time beyond the first read-back step
// (the read-back delay after the keystroke). "read_back_attempts" is the average number of
// read-backs a paste took to be confirmed.
#include <QuorvantisFoundation/SystemScheduler.h>
#include <QuorvantisFoundation/Uuid.h>
#include <QuorvantisLib/engine/RecordingEngine.h>
#include <QuorvantisPlatform/AccessibilityTrust.h>
#include <QuorvantisPlatform/linux/AtspiAccessibility.h>
#include <QuorvantisPlatform/linux/DBusScreenLock.h>
#include <QuorvantisPlatform/linux/X11ApplicationWorkspace.h>
#include <QuorvantisPlatform/linux/X11Clipboard.h>
#include <QuorvantisPlatform/linux/X11KeystrokePoster.h>
#include <QuorvantisPlatform/linux/X11ModifierState.h>
#include <QuorvantisPlatform/linux/XcbWindowTitles.h>

#include <tests/support/EventLoop.h>
#include <tests/support/FakeTranscriptionProvider.h>
#include <tests/support/ProbeWindowProcess.h>
#include <tests/support/TemporaryHome.h>

#include <QApplication>
#include <QFile>
#include <QRegularExpression>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;
using TimePoint = std::chrono::steady_clock::time_point;

const QString kTranscript = QStringLiteral("hello from the microphone");

// The real key poster, noting when the paste keystroke went out.
class TimedKeystrokes final : public KeystrokePoster {
public:
    explicit TimedKeystrokes(KeystrokePoster &poster)
        : m_poster(poster)
    {
    }

    bool postPaste() override
    {
        pasted = std::chrono::steady_clock::now();
        return m_poster.postPaste();
    }
    bool postReturn(bool withControl) override { return m_poster.postReturn(withControl); }

    TimePoint pasted;

private:
    KeystrokePoster &m_poster;
};

// The real desktop services, the probe window in front and an engine that pastes into it.
class DesktopPaste {
public:
    bool isReady()
    {
        if (!workspace || !clipboard || !modifiers || !poster || !accessibility || !titles || !target.isReady()
            || !requestAccessibilityTrust())
            return false;
        timedKeystrokes = std::make_unique<TimedKeystrokes>(*poster);
        const QString suiteName = QStringLiteral("desktop-paste.") + newUuidText();
        engine = std::make_unique<RecordingEngine>(
            home.path(), PreferencesSuite::open(suiteName, home.filePath(QStringLiteral("preferences"))), suiteName,
            false, std::make_shared<FakeTranscriptionProvider>(),
            systemRecordingEngineOperations({workspace.get(), clipboard.get(), accessibility.get(), &screenLock,
                                             modifiers.get(), timedKeystrokes.get()},
                                            *titles),
            scheduler);
        return runUntil([this] {
            const std::optional<RunningApplication> front = workspace->frontmostApplication();
            return front && front->pid == target.pid();
        });
    }

    // One manual paste into the emptied field; the time from the keystroke to the confirmation, or
    // nothing when the paste was not confirmed.
    std::optional<std::chrono::duration<double, std::milli>> pasteOnce()
    {
        if (!target.command(QStringLiteral("text 0")))
            return std::nullopt;
        const qsizetype before = engine->recentPastes().size();
        std::optional<TimePoint> confirmed;
        const QMetaObject::Connection watching = QObject::connect(engine.get(), &RecordingEngine::changed, [&] {
            if (!confirmed && engine->recentPastes().size() > before)
                confirmed = std::chrono::steady_clock::now();
        });
        const std::optional<RunningApplication> application = workspace->runningApplication(target.pid());
        engine->pasteIntoFrontApp(kTranscript, application ? application->bundleIdentifier : std::nullopt,
                                  target.pid(), true, std::nullopt);
        const bool settled = runUntil([&] { return confirmed && engine->canStartRecording(); }, 10s);
        QObject::disconnect(watching);
        if (!settled || engine->recentPastes().first().deliveryStatus != RecentPasteDeliveryStatus::confirmed)
            return std::nullopt;
        return *confirmed - timedKeystrokes->pasted;
    }

    // The read-backs of the last paste, from its delivery report.
    std::optional<int> lastReadBackAttempts() const
    {
        QFile file(home.filePath(QStringLiteral(".tavro/quorvantis/Quorvantis.log")));
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        static const QRegularExpression report(QStringLiteral(R"(paste_delivery .* read_back_attempts=(\d+))"));
        std::optional<int> attempts;
        for (auto match = report.globalMatch(QString::fromUtf8(file.readAll())); match.hasNext();)
            attempts = match.next().captured(1).toInt();
        return attempts;
    }

private:
    std::unique_ptr<X11ApplicationWorkspace> workspace = X11ApplicationWorkspace::create();
    std::unique_ptr<X11Clipboard> clipboard = X11Clipboard::create();
    std::unique_ptr<X11ModifierState> modifiers = X11ModifierState::create();
    std::unique_ptr<X11KeystrokePoster> poster = modifiers ? X11KeystrokePoster::create(*modifiers) : nullptr;
    std::unique_ptr<AtspiAccessibility> accessibility = AtspiAccessibility::create();
    std::unique_ptr<XcbWindowTitles> titles = XcbWindowTitles::create();
    DBusScreenLock screenLock;
    ProbeWindowProcess target{QStringLiteral(QUORVANTIS_PROBE_WINDOW)};
    TemporaryHome home;
    QObject timers;
    SystemScheduler scheduler{&timers};

    std::unique_ptr<TimedKeystrokes> timedKeystrokes;
    std::unique_ptr<RecordingEngine> engine;
};

void keystrokeToConfirmationWithATargetThatFetchesTheClipboard(benchmark::State &state)
{
    DesktopPaste desktop;
    if (!desktop.isReady()) {
        state.SkipWithError("needs the display, session bus and accessibility bus of scripts/ci-services");
        return;
    }
    double readBacks = 0;
    for (auto _ : state) {
        const auto elapsed = desktop.pasteOnce();
        const std::optional<int> attempts = desktop.lastReadBackAttempts();
        if (!elapsed || !attempts) {
            state.SkipWithError("the paste was not confirmed");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(*elapsed).count());
        readBacks += *attempts;
    }
    state.counters["read_back_attempts"] = benchmark::Counter(readBacks, benchmark::Counter::kAvgIterations);
}
BENCHMARK(keystrokeToConfirmationWithATargetThatFetchesTheClipboard)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

}

// The clipboard is served from Qt's own X connection, so the application runs on the X display.
int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    benchmark::Initialize(&argc, argv);
    QApplication application(argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
