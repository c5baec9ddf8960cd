// SPDX-License-Identifier: GPL-3.0-or-later
// Pastes on the real desktop of scripts/ci-services.
// From the paste keystroke to the confirmed read-back, into the probe window, a Qt application:
// when Ctrl+V arrives its main loop fetches the clipboard from us, and only after that does it
// answer accessibility queries. Any wait of ours on the target while it waits for our clipboard
// shows here as time beyond the first read-back step (the read-back delay after the keystroke).
// "read_back_attempts" is the average number of read-backs a paste took to be confirmed.
// Pastes into the GTK 4 editor, whose text view is deep in a tree of over a hundred elements, on a
// busy machine: how many of them end unconfirmed, and whether one that never arrived is ever
// reported pasted.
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

#include <tests/support/BusyProcesses.h>
#include <tests/support/EditorProcess.h>
#include <tests/support/EventLoop.h>
#include <tests/support/FakeTranscriptionProvider.h>
#include <tests/support/ProbeWindowProcess.h>
#include <tests/support/TemporaryHome.h>

#include <QApplication>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;
using TimePoint = std::chrono::steady_clock::time_point;

const QString kTranscript = QStringLiteral("hello from the microphone");

// The real key poster, noting when the paste keystroke went out, or swallowing it as a desktop may.
class TimedKeystrokes final : public KeystrokePoster {
public:
    explicit TimedKeystrokes(KeystrokePoster &poster)
        : m_poster(poster)
    {
    }

    bool postPaste() override
    {
        pasted = std::chrono::steady_clock::now();
        return swallows || m_poster.postPaste();
    }
    bool postReturn(bool withControl) override { return m_poster.postReturn(withControl); }

    TimePoint pasted;
    // The shortcut is reported typed and never reaches the display.
    bool swallows = false;

private:
    KeystrokePoster &m_poster;
};

// The real desktop services, with accessibility connected as the running application has it,
// and an engine that pastes into the application in front.
class DesktopPaste {
public:
    bool isReady()
    {
        if (!workspace || !clipboard || !modifiers || !poster || !accessibility || !titles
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
        return true;
    }

    bool isInFront(qint32 pid, std::chrono::milliseconds timeout = 20s) const
    {
        return runUntil([&] {
            const std::optional<RunningApplication> front = workspace->frontmostApplication();
            return front && front->pid == pid;
        }, timeout);
    }

    // Whether the application shows its focused field with its text on the accessibility bus.
    bool showsItsField(qint32 pid) const
    {
        const auto generously = [] { return Deadline(systemClock(), systemClock().now() + 5s); };
        return runUntil([&] {
            const auto element = waitFor(accessibility->focusedElement(pid, generously()), 10s);
            return element && waitFor(accessibility->characterCount(*element, generously()), 10s);
        }, 60s);
    }

    // One paste of `text` into `pid` with the user's clipboard given back; when it is reported
    // pasted, the time from the keystroke to the confirmation. `swallowed`: the paste shortcut is
    // reported typed but never reaches the display.
    struct Outcome {
        bool settled = false;
        bool confirmed = false;
        std::chrono::duration<double, std::milli> keystrokeToConfirmation{0};
    };
    Outcome paste(qint32 pid, const QString &text, bool swallowed = false)
    {
        timedKeystrokes->swallows = swallowed;
        const qsizetype before = engine->recentPastes().size();
        std::optional<TimePoint> ended;
        const QMetaObject::Connection watching = QObject::connect(engine.get(), &RecordingEngine::changed, [&] {
            if (!ended && engine->recentPastes().size() > before)
                ended = std::chrono::steady_clock::now();
        });
        const std::optional<RunningApplication> application = workspace->runningApplication(pid);
        engine->pasteIntoFrontApp(text, application ? application->bundleIdentifier : std::nullopt, pid, true,
                                  std::nullopt);
        Outcome outcome;
        outcome.settled = runUntil([&] { return ended && engine->canStartRecording(); }, 10s);
        QObject::disconnect(watching);
        outcome.confirmed = outcome.settled
                            && engine->recentPastes().first().deliveryStatus == RecentPasteDeliveryStatus::confirmed;
        if (outcome.confirmed)
            outcome.keystrokeToConfirmation = *ended - timedKeystrokes->pasted;
        return outcome;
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

    TemporaryHome home;

private:
    std::unique_ptr<X11ApplicationWorkspace> workspace = X11ApplicationWorkspace::create();
    std::unique_ptr<X11Clipboard> clipboard = X11Clipboard::create();
    std::unique_ptr<X11ModifierState> modifiers = X11ModifierState::create();
    std::unique_ptr<X11KeystrokePoster> poster = modifiers ? X11KeystrokePoster::create(*modifiers) : nullptr;
    std::unique_ptr<AtspiAccessibility> accessibility = AtspiAccessibility::create();
    std::unique_ptr<XcbWindowTitles> titles = XcbWindowTitles::create();
    DBusScreenLock screenLock;
    QObject timers;
    SystemScheduler scheduler{&timers};

    std::unique_ptr<TimedKeystrokes> timedKeystrokes;
    std::unique_ptr<RecordingEngine> engine;
};

void keystrokeToConfirmationWithATargetThatFetchesTheClipboard(benchmark::State &state)
{
    DesktopPaste desktop;
    ProbeWindowProcess target{QStringLiteral(QUORVANTIS_PROBE_WINDOW)};
    if (!desktop.isReady() || !target.isReady() || !desktop.isInFront(target.pid())) {
        state.SkipWithError("needs the display, session bus and accessibility bus of scripts/ci-services");
        return;
    }
    double readBacks = 0;
    for (auto _ : state) {
        if (!target.command(QStringLiteral("text 0"))) {
            state.SkipWithError("the probe window did not empty its field");
            return;
        }
        const DesktopPaste::Outcome outcome = desktop.paste(target.pid(), kTranscript);
        const std::optional<int> attempts = desktop.lastReadBackAttempts();
        if (!outcome.confirmed || !attempts) {
            state.SkipWithError("the paste was not confirmed");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(outcome.keystrokeToConfirmation).count());
        readBacks += *attempts;
    }
    state.counters["read_back_attempts"] = benchmark::Counter(readBacks, benchmark::Counter::kAvgIterations);
}
BENCHMARK(keystrokeToConfirmationWithATargetThatFetchesTheClipboard)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

// The GTK 4 editor on a machine kept busy by one and a half spinning processes per core, the
// application's accessibility connected before the editor started, as it is on a desktop. Each
// iteration is one paste that reaches the editor and one whose shortcut the desktop swallowed:
// "unconfirmed" counts the first kind that did not end "pasted", "false_pasted" the second kind
// that did (it must stay 0). The time is that of the arrived pastes, keystroke to confirmation.
void gtk4EditorPastesOnABusyMachine(benchmark::State &state)
{
    DesktopPaste desktop;
    if (!desktop.isReady() || QStandardPaths::findExecutable(QStringLiteral("gnome-text-editor")).isEmpty()) {
        state.SkipWithError("needs gnome-text-editor and the services of scripts/ci-services");
        return;
    }
    EditorProcess editor(QStringLiteral("gnome-text-editor"),
                         {QStringLiteral("--standalone"), QStringLiteral("--new-window")},
                         desktop.home.filePath(QStringLiteral("editor")));
    if (!desktop.isInFront(editor.pid()) || !desktop.showsItsField(editor.pid())) {
        state.SkipWithError("the editor never showed its document");
        return;
    }
    const BusyProcesses load(BusyProcesses::perCore(1.5), std::chrono::seconds(600));
    int run = 0;
    double unconfirmed = 0;
    double falsePasted = 0;
    for (auto _ : state) {
        ++run;
        const DesktopPaste::Outcome arrived =
            desktop.paste(editor.pid(), QStringLiteral("paste number %1 arrived.").arg(run));
        if (!arrived.confirmed)
            ++unconfirmed;
        state.SetIterationTime(std::chrono::duration<double>(arrived.keystrokeToConfirmation).count());
        if (desktop.paste(editor.pid(), QStringLiteral("swallowed paste %1.").arg(run), true).confirmed)
            ++falsePasted;
    }
    state.counters["busy_processes"] = load.count();
    state.counters["unconfirmed"] = unconfirmed;
    state.counters["false_pasted"] = falsePasted;
}
BENCHMARK(gtk4EditorPastesOnABusyMachine)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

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
