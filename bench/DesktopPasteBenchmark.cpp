// SPDX-License-Identifier: GPL-3.0-or-later
// Pastes on the real desktop of scripts/ci-services.
// From the paste keystroke to the confirmed read-back, into the probe window, a Qt application:
// when Ctrl+V arrives its main loop fetches the clipboard from us, and only after that does it
// answer accessibility queries. Any wait of ours on the target while it waits for our clipboard
// shows here as time beyond the first read-back step (the read-back delay after the keystroke).
// "read_back_attempts" is the average number of read-backs a paste took to be confirmed.
// Pastes into real applications (editors of three toolkits, a browser's text area, a word
// processor), quiet and on a busy machine: how many of them are confirmed, and whether one that
// never arrived is ever reported pasted.
#include <QuorvantisFoundation/SystemScheduler.h>
#include <QuorvantisFoundation/Uuid.h>
#include <QuorvantisLib/diagnostics/NativeAppLog.h>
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
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <optional>

#include <signal.h>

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

    // The process whose window comes to the front: `pid` itself, or a child it started (LibreOffice's
    // launcher starts the office and waits for it).
    std::optional<qint32> frontProcessOf(qint32 pid, std::chrono::milliseconds timeout) const
    {
        std::optional<qint32> found;
        runUntil([&] {
            const std::optional<RunningApplication> front = workspace->frontmostApplication();
            if (front && (front->pid == pid || parentOf(front->pid) == pid))
                found = front->pid;
            return found.has_value();
        }, timeout);
        return found;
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
        NativeAppLog::waitForWrites();
        QFile file(home.filePath(QStringLiteral(".tavro/quorvantis/Quorvantis.log")));
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        static const QRegularExpression report(QStringLiteral(R"(paste_delivery .* read_back_attempts=(\d+))"));
        std::optional<int> attempts;
        for (auto match = report.globalMatch(QString::fromUtf8(file.readAll())); match.hasNext();)
            attempts = match.next().captured(1).toInt();
        return attempts;
    }

    // The focused field's text a while after a paste, to tell a paste that arrived late from one
    // that never did.
    QString fieldTextLater(qint32 pid) const
    {
        runUntil([] { return false; }, 2s);
        const Deadline deadline(systemClock(), systemClock().now() + 5s);
        const auto element = waitFor(accessibility->focusedElement(pid, deadline), 10s);
        const auto text = element ? waitFor(accessibility->text(*element, deadline), 10s) : std::nullopt;
        return text ? *text : QStringLiteral("(unreadable)");
    }

    // The last lines of the log that tell how a paste went and why it was not confirmed.
    QString lastDeliveryReport() const
    {
        NativeAppLog::waitForWrites();
        QFile file(home.filePath(QStringLiteral(".tavro/quorvantis/Quorvantis.log")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QString delivery;
        QString unconfirmed;
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        for (const QString &line : lines) {
            if (line.contains(QLatin1String("paste_delivery ")))
                delivery = line;
            else if (line.contains(QLatin1String("paste unconfirmed")))
                unconfirmed = line;
        }
        return delivery + QLatin1Char('\n') + unconfirmed;
    }

    TemporaryHome home;

private:
    static std::optional<qint32> parentOf(qint32 pid)
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return std::nullopt;
        // The command's name in parentheses may hold spaces: the fields after it are counted.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        return fields.size() > 1 ? std::optional<qint32>(fields.at(1).toInt()) : std::nullopt;
    }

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

// An application of the desktop that nobody here wrote, as the benchmark starts it; skipped when
// it is not installed (Firefox ESR and LibreOffice Writer are not among the tests' packages).
struct RealApplication {
    const char *program;
    QStringList arguments;
    // A page the application opens, written into its home first, with its file's name.
    const char *pageName = nullptr;
    const char *page = nullptr;
};

const char kTextAreaPage[] = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Text area</title></head>
<body><textarea id="field" rows="10" cols="60" autofocus></textarea></body></html>
)";

// Pastes into a real application, ten quiet (argument 0) or beside one and a half spinning
// processes per core (argument 1), the application's accessibility connected before it started,
// as it is on a desktop. Each iteration is one paste that reaches the application and one whose
// shortcut the desktop swallowed: "confirmed" counts the first kind that ended "pasted",
// "false_pasted" the second kind that did (it must stay 0). The time is that of the confirmed
// pastes, keystroke to confirmation.
void pastesIntoARealApplication(benchmark::State &state, const RealApplication &application)
{
    DesktopPaste desktop;
    const QString program = QStandardPaths::findExecutable(QString::fromLatin1(application.program));
    if (!desktop.isReady() || program.isEmpty()) {
        state.SkipWithError("needs the application and the services of scripts/ci-services");
        return;
    }
    QStringList arguments;
    for (const QString &argument : application.arguments)
        arguments.append(QString(argument).replace(QStringLiteral("{home}"), desktop.home.filePath(QStringLiteral("app"))));
    if (application.pageName) {
        QDir().mkpath(desktop.home.filePath(QStringLiteral("app")));
        QFile page(desktop.home.filePath(QStringLiteral("app/") + QString::fromLatin1(application.pageName)));
        if (!page.open(QIODevice::WriteOnly) || page.write(application.page) < 0) {
            state.SkipWithError("the page could not be written");
            return;
        }
        page.close();
        arguments.append(QUrl::fromLocalFile(page.fileName()).toString());
    }
    const EditorProcess process(program, arguments, desktop.home.filePath(QStringLiteral("app")));
    // A busy machine takes a minute and more to start an office suite.
    const std::optional<qint32> target = desktop.frontProcessOf(process.pid(), 180s);
    if (!target) {
        state.SkipWithError("the application's window never came to the front");
        return;
    }
    if (!desktop.showsItsField(*target)) {
        if (*target != process.pid())
            ::kill(*target, SIGTERM);
        state.SkipWithError("the application never showed its focused field");
        return;
    }
    std::optional<BusyProcesses> load;
    if (state.range(0) == 1)
        load.emplace(BusyProcesses::perCore(1.5), std::chrono::seconds(600));
    int run = 0;
    double confirmed = 0;
    double falsePasted = 0;
    for (auto _ : state) {
        ++run;
        const DesktopPaste::Outcome arrived =
            desktop.paste(*target, QStringLiteral("paste number %1 arrived. ").arg(run));
        if (arrived.confirmed)
            ++confirmed;
        else
            std::fprintf(stderr, "unconfirmed paste %d:\n%s\nthe field two seconds later: %s\n", run,
                         qPrintable(desktop.lastDeliveryReport()), qPrintable(desktop.fieldTextLater(*target)));
        state.SetIterationTime(std::chrono::duration<double>(arrived.keystrokeToConfirmation).count());
        if (desktop.paste(*target, QStringLiteral("swallowed paste %1. ").arg(run), true).confirmed)
            ++falsePasted;
    }
    // The launcher's child is not ended with the launcher.
    if (*target != process.pid())
        ::kill(*target, SIGTERM);
    state.counters["busy_processes"] = load ? load->count() : 0;
    state.counters["confirmed"] = confirmed;
    state.counters["false_pasted"] = falsePasted;
}
BENCHMARK_CAPTURE(pastesIntoARealApplication, gtk4_editor,
                  RealApplication{"gnome-text-editor", {QStringLiteral("--standalone"), QStringLiteral("--new-window")}})
    ->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(pastesIntoARealApplication, gtk3_editor, RealApplication{"mousepad", {}})
    ->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(pastesIntoARealApplication, qt_editor, RealApplication{"featherpad", {QStringLiteral("--standalone")}})
    ->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(pastesIntoARealApplication, firefox_textarea,
                  RealApplication{"firefox-esr",
                                  {QStringLiteral("--new-instance"), QStringLiteral("--profile"), QStringLiteral("{home}")},
                                  "textarea.html",
                                  kTextAreaPage})
    ->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(pastesIntoARealApplication, libreoffice_writer,
                  RealApplication{"libreoffice",
                                  {QStringLiteral("--writer"), QStringLiteral("--norestore"), QStringLiteral("--nologo"),
                                   QStringLiteral("-env:UserInstallation=file://{home}/office")}})
    ->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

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
