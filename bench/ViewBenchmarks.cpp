// SPDX-License-Identifier: GPL-3.0-or-later
// The view toolkit's costs on an offscreen QApplication: a tinted 16 px symbol drawn the first time
// and from the cache (the goal for a cached one is under 5 µs), one ViewRefresh taking in a
// burst of 1,000 session announcements up to its single refresh, and a ui test's capture of a
// 1000 × 640 view in both palettes with its comparison against references (goal: under 150 ms),
// and the waveform envelope of a 24 kHz recording of ten seconds and of two hours at 96 bins (goal:
// about 10 ms, at most 98,304 frames read whatever the length); the Library page over 10,000
// recordings of 20 segments: its filter and arrangement per keystroke (goal: under 16 ms, one
// frame), its first layout, and the rows alive after scrolling it from top to bottom; the recorder
// page taking in the snapshots of a recording, each with 36 levels and a live text that grows to
// 20,000 characters: the main thread's time per snapshot up to its repaint (goal: under 4 ms, none
// over 16 ms) and whether the live transcript still shows its end, and the same with a live text
// of a megabyte (goal: none over 16 ms); the paste
// history over 10,000 receipts: its filter per keystroke (goal: under 16 ms) and the rows alive
// after scrolling it through (bounded by the viewport); the auto-submit settings with 64 rules, each
// application's desktop entry read afresh: one refresh (goal: under 10 ms); the local model section
// while its selection check hashes a 148 MB model: the main loop's latency (goal: p99 under 16 ms,
// the hashing stays off the main thread), and one refresh of the section as a download's progress
// announces it; the window's root view over 10,000 recordings and 10,000 receipts: a switch
// between its six pages (goal: under 16 ms at the slowest, with the slowest and the median switch
// to each page in time and in the main thread's processor time), "Show library" with the refresh
// it asks for,
// and its main-thread time per snapshot while recording (goal: under 4 ms); the first search
// keystroke over the 10,000 recordings a second after they arrived, as a person types it, index
// included (goal: under 30 ms on the main thread), and what the Library's arrival costs the main
// thread; the transcript page over 1,000 and 4,000 segments (an hour of dictation is about 1,000):
// opening it (goal: 4,000 in under 250 ms), and its main-thread time for a playback tick and for
// an announcement of the session that does not concern it (goal: under 4 ms each); the settings
// page: building it, and switching between its six panes (goal: under 50 ms each).
#include <QuorvantisViews/controls/SearchField.h>
#include <QuorvantisViews/library/LibraryArrangement.h>
#include <QuorvantisViews/library/LibraryList.h>
#include <QuorvantisViews/library/LibraryPage.h>
#include <QuorvantisViews/library/LibraryPageRules.h>
#include <QuorvantisViews/library/LibrarySearchIndex.h>
#include <QuorvantisViews/library/PasteHistoryList.h>
#include <QuorvantisViews/library/PasteHistoryPage.h>
#include <QuorvantisViews/library/PasteHistorySearchIndex.h>
#include <QuorvantisViews/playback/AudioWaveform.h>
#include <QuorvantisViews/recorder/LiveTranscriptView.h>
#include <QuorvantisViews/recorder/RecorderPage.h>
#include <QuorvantisViews/settings/AutoSubmitRow.h>
#include <QuorvantisViews/settings/AutoSubmitSettingsView.h>
#include <QuorvantisViews/settings/LocalModelInstallStatus.h>
#include <QuorvantisViews/settings/LocalModelSetupView.h>
#include <QuorvantisViews/settings/ProductSettingsPage.h>
#include <QuorvantisViews/settings/SettingsPicker.h>
#include <QuorvantisViews/toolkit/TintedSymbolCache.h>
#include <QuorvantisViews/toolkit/ViewRefresh.h>
#include <QuorvantisViews/toolkit/ViewToolkit.h>
#include <QuorvantisViews/transcript/TranscriptPage.h>
#include <QuorvantisViews/window/ProductRootView.h>

#include <QuorvantisLocalIntegration/models/LocalModelSelectionCheck.h>

#include <QuorvantisProduct/session/ProductSession.h>

#include <QuorvantisPlatform/linux/DesktopEntryApplications.h>

#include <QuorvantisLib/capture/CaptureWav.h>

#include <tests/support/FakeAudioPlayer.h>
#include <tests/support/FakeDesktopSettings.h>
#include <tests/support/FakeScheduler.h>
#include <tests/support/FakeSessionDriver.h>
#include <tests/support/ReadyTask.h>
#include <tests/support/views/ReferenceImages.h>
#include <tests/support/views/SampleView.h>
#include <tests/support/views/SessionScenario.h>
#include <tests/support/views/ViewCapture.h>

#include <QApplication>
#include <QDir>
#include <QProgressBar>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QScrollBar>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace {
const QString kSymbol = QStringLiteral("play.fill");

// The processor time the calling thread has taken so far, in milliseconds: what a step cost the
// main thread, whatever else the machine runs meanwhile.
double mainThreadCpuMs()
{
    timespec taken {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &taken);
    return double(taken.tv_sec) * 1e3 + double(taken.tv_nsec) / 1e6;
}

// Runs the main loop for `ms` milliseconds, as while a person reads the window: what the window
// does meanwhile (work handed back by other threads, its timers) is done before the next step.
void runMainLoopFor(int ms)
{
    QElapsedTimer reading;
    reading.start();
    while (reading.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

// The times of a kind of step, in time and in the main thread's processor time, each measured
// from start() to add().
class StepTimes {
public:
    void start()
    {
        m_taken.start();
        m_cpuBefore = mainThreadCpuMs();
    }
    void add()
    {
        m_cpu.push_back(mainThreadCpuMs() - m_cpuBefore);
        m_wall.push_back(double(m_taken.nsecsElapsed()) / 1e6);
    }
    double slowest() const { return m_wall.empty() ? 0 : *std::max_element(m_wall.begin(), m_wall.end()); }
    double slowestCpu() const { return m_cpu.empty() ? 0 : *std::max_element(m_cpu.begin(), m_cpu.end()); }
    double latest() const { return m_wall.empty() ? 0 : m_wall.back(); }

    // The slowest and the median as the counters "<prefix>Ms", "<prefix>MedianMs", "<prefix>CpuMs"
    // and "<prefix>CpuMedianMs".
    void report(benchmark::State &state, const std::string &prefix) const
    {
        state.counters[prefix + "Ms"] = slowest();
        state.counters[prefix + "MedianMs"] = median(m_wall);
        state.counters[prefix + "CpuMs"] = slowestCpu();
        state.counters[prefix + "CpuMedianMs"] = median(m_cpu);
    }

private:
    static double median(std::vector<double> times)
    {
        if (times.empty())
            return 0;
        std::sort(times.begin(), times.end());
        return times[times.size() / 2];
    }

    QElapsedTimer m_taken;
    double m_cpuBefore = 0;
    std::vector<double> m_wall;
    std::vector<double> m_cpu;
};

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

// A 24 kHz mono 16-bit WAV of `seconds` of a tone, written a second at a time.
bool writeToneWav(const QString &path, qint64 seconds)
{
    QByteArray second;
    for (int frame = 0; frame < 24000; ++frame)
        appendUInt16LE(second, quint16(qint16(8000 * std::sin(frame * 0.1))));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(wavHeader(quint64(second.size()) * quint64(seconds), 24000, 1, 16)) != kWavHeaderBytes)
        return false;
    for (qint64 written = 0; written < seconds; ++written) {
        if (file.write(second) != second.size())
            return false;
    }
    return true;
}

// The envelope of a recording of state.range(0) seconds; with state.range(1) the file's pages are
// dropped from the page cache before each read, as for a recording not opened for a while.
void BM_AudioWaveform(benchmark::State &state)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("recording.wav"));
    QFile file(path);
    if (!writeToneWav(path, state.range(0)) || !file.open(QIODevice::ReadOnly) || ::fdatasync(file.handle()) != 0) {
        state.SkipWithError("the recording could not be written");
        return;
    }
    const QUrl url = QUrl::fromLocalFile(path);
    const bool uncached = state.range(1) != 0;
    qint64 framesRead = 0;
    for (auto _ : state) {
        if (uncached) {
            state.PauseTiming();
            ::posix_fadvise(file.handle(), 0, 0, POSIX_FADV_DONTNEED);
            state.ResumeTiming();
        }
        framesRead = AudioWaveform::read(url, 96, CancellationToken()).framesRead;
    }
    state.counters["framesRead"] = double(framesRead);
}
BENCHMARK(BM_AudioWaveform)->ArgsProduct({ { 10, 2 * 3600 }, { 0, 1 } })->ArgNames({ "seconds", "uncached" })->Unit(benchmark::kMillisecond);
// 10,000 recordings of 20 segments, one an hour back from `now`; no title holds "notes", so the
// search joins every transcript.
QList<RecordingItem> libraryOfTenThousand(const QDateTime &now)
{
    QList<RecordingItem> recordings;
    recordings.reserve(10000);
    for (int index = 0; index < 10000; ++index) {
        RecordingItem item;
        item.id = QStringLiteral("bench-%1").arg(index);
        item.title = QStringLiteral("Recording %1").arg(index);
        item.createdAt = ReferenceDate::fromDateTime(now.addSecs(-3600 * index));
        item.duration = 300;
        for (int segment = 0; segment < 20; ++segment) {
            // The same ids each time: a Library read again is equal to the one before.
            item.segments.append(TranscriptSegment { QUuid(uint(index), ushort(segment), 0, 0, 0, 0, 0, 0, 0, 0, 0), segment * 15.0,
                                                     QStringLiteral("Segment %1 of a long meeting about the roadmap and the budget.").arg(segment) });
        }
        recordings.append(item);
    }
    return recordings;
}

void BM_LibraryFilterKeystroke(benchmark::State &state)
{
    const QList<RecordingItem> recordings = libraryOfTenThousand(QDateTime::currentDateTimeUtc());
    const LibrarySearchIndex index(recordings);
    const QString search = QStringLiteral("notes");
    for (auto _ : state)
        benchmark::DoNotOptimize(LibraryArrangement(index.filtered(search)));
}
BENCHMARK(BM_LibraryFilterKeystroke)->Unit(benchmark::kMillisecond);

// A scenario whose Library holds the 10,000 recordings.
bool publishTenThousand(SessionScenario &scenario)
{
    scenario.driver().sendEvent(DriverEvent::library(libraryOfTenThousand(scenario.scheduler().clock().currentDateTime())));
    for (int turn = 0; turn < 1000 && scenario.session().recordings().size() != 10000; ++turn) {
        scenario.scheduler().runPending();
        QCoreApplication::processEvents();
    }
    return scenario.session().recordings().size() == 10000;
}

void BM_LibraryPageFirstLayout(benchmark::State &state)
{
    FakeDesktopSettings desktop;
    SessionScenario scenario(QStringLiteral("library"));
    if (!publishTenThousand(scenario)) {
        state.SkipWithError("the Library did not arrive");
        return;
    }
    for (auto _ : state) {
        LibraryPage page(scenario.session(), scenario.viewContext(desktop));
        page.resize(1000, 640);
        page.show();
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(page.list().rows().size());
    }
}
BENCHMARK(BM_LibraryPageFirstLayout)->Unit(benchmark::kMillisecond);

// Scrolls `page`'s list from top to bottom a page at a time, each iteration, and counts the row
// widgets alive at most. The rows scrolled out go between two scrolls, as they do on the event
// loop's next turn; until then they stay in the window's focus chain.
template<typename Page>
void scrollThrough(benchmark::State &state, Page &page)
{
    QScrollBar &bar = *page.template findChild<QScrollArea *>()->verticalScrollBar();
    qsizetype mostRows = 0;
    for (auto _ : state) {
        for (int value = 0; value <= bar.maximum(); value += bar.pageStep()) {
            bar.setValue(value);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            mostRows = std::max(mostRows, page.list().rows().size());
        }
        bar.setValue(0);
    }
    state.counters["rowsAliveAtMost"] = double(mostRows);
}

void BM_LibraryPageScrollThrough(benchmark::State &state)
{
    FakeDesktopSettings desktop;
    SessionScenario scenario(QStringLiteral("library"));
    if (!publishTenThousand(scenario)) {
        state.SkipWithError("the Library did not arrive");
        return;
    }
    LibraryPage page(scenario.session(), scenario.viewContext(desktop));
    page.resize(1000, 640);
    page.show();
    QCoreApplication::processEvents();
    scrollThrough(state, page);
}
BENCHMARK(BM_LibraryPageScrollThrough)->Unit(benchmark::kMillisecond)->Iterations(1);

// One snapshot of a recording as the driver sends it ten times a second: the meter's 36 levels
// move on and the live text has grown by about 100 characters.
constexpr int kRecorderSnapshots = 200;

const QString kRecordingSentence = QStringLiteral("We agreed to move the design review to Thursday and to send the notes today. ");

// Sends a snapshot per iteration, as the driver does while recording, each up to the views'
// repaint, and reports the slowest; returns the last one. The live text begins as `liveText`.
SessionSnapshot sendRecordingSnapshots(benchmark::State &state, SessionScenario &scenario, const QString &liveText = {})
{
    SessionSnapshot snapshot = scenario.session().snapshot();
    snapshot.liveText = liveText;
    double slowest = 0;
    int snapshots = 0;
    for (auto _ : state) {
        ++snapshots;
        snapshot.elapsed += 0.1;
        for (int index = 0; index < snapshot.levels.size(); ++index)
            snapshot.levels[index] = 0.5 + 0.45 * std::sin((snapshots + index) * 0.3);
        while (snapshot.liveText.size() < liveText.size() + snapshots * 100)
            snapshot.liveText += kRecordingSentence;
        QElapsedTimer taken;
        taken.start();
        scenario.driver().sendEvent(DriverEvent::snapshot(snapshot));
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        slowest = std::max(slowest, taken.nsecsElapsed() / 1e6);
    }
    state.counters["slowestMs"] = slowest;
    return snapshot;
}

// The recorder page taking in the snapshots of a recording whose live text begins as `liveText`.
void recorderPageSnapshots(benchmark::State &state, const QString &liveText)
{
    FakeDesktopSettings desktop;
    SessionScenario scenario(QStringLiteral("recording"));
    RecorderPage page(scenario.session(), scenario.viewContext(desktop));
    page.resize(1000, 640);
    page.show();
    QCoreApplication::processEvents();
    const QScrollBar &bar = page.findChild<LiveTranscriptView *>()->scrollBar();

    const SessionSnapshot snapshot = sendRecordingSnapshots(state, scenario, liveText);
    state.counters["liveTextCharacters"] = double(snapshot.liveText.size());
    state.counters["followsEnd"] = bar.maximum() > 0 && bar.value() == bar.maximum() ? 1 : 0;
}

void BM_RecorderPageSnapshot(benchmark::State &state)
{
    recorderPageSnapshots(state, {});
}
BENCHMARK(BM_RecorderPageSnapshot)->Unit(benchmark::kMillisecond)->Iterations(kRecorderSnapshots);

// The same with a live text of a megabyte from the start, as a recognizer's live round may hand over
// at its output limit (goal: none over 16 ms, the view shows the text's end only).
void BM_RecorderPageMegabyteLiveText(benchmark::State &state)
{
    recorderPageSnapshots(state, kRecordingSentence.repeated(1048576 / kRecordingSentence.size()));
}
BENCHMARK(BM_RecorderPageMegabyteLiveText)->Unit(benchmark::kMillisecond)->Iterations(20);

// The window's whole content on the recorder page, taking in the same snapshots: what the root
// view adds to the recorder page's time, with the sidebar and the notice area beside and above it.
void BM_RootViewSnapshot(benchmark::State &state)
{
    FakeDesktopSettings desktop;
    SessionScenario scenario(QStringLiteral("recording"));
    ProductRootView root(scenario.session(), scenario.viewContext(desktop));
    root.resize(1000, 640);
    root.show();
    QCoreApplication::processEvents();
    sendRecordingSnapshots(state, scenario);
}
BENCHMARK(BM_RootViewSnapshot)->Unit(benchmark::kMillisecond)->Iterations(kRecorderSnapshots);

// 10,000 receipts of a sentence or two, one a minute back from `now`, with a context on every
// other one; none holds "budget" until the last, so the search scans every text.
QList<PasteReceipt> pasteHistoryOfTenThousand(const QDateTime &now)
{
    static const QStringList destinations { QStringLiteral("Notes"), QStringLiteral("Mail"), QStringLiteral("Chat"),
                                            QStringLiteral("Editor") };
    QList<PasteReceipt> receipts;
    receipts.reserve(10000);
    for (int index = 0; index < 10000; ++index) {
        receipts.append(PasteReceipt {
            .id = QStringLiteral("paste-%1").arg(index),
            .destination = destinations[index % destinations.size()],
            .bundleIdentifier = QStringLiteral("org.example.App%1").arg(index % 7),
            .context = index % 2 ? std::optional<QString>(QStringLiteral("Thread %1").arg(index)) : std::nullopt,
            .text = QStringLiteral("Paste %1: a note about the roadmap, the release and the people who make it happen.")
                        .arg(index),
            .createdAt = ReferenceDate::fromDateTime(now.addSecs(-60 * index)),
            .delivery = PasteDelivery::confirmed,
        });
    }
    receipts.last().text += QStringLiteral(" And the budget.");
    return receipts;
}

void BM_PasteHistoryFilterKeystroke(benchmark::State &state)
{
    const PasteHistorySearchIndex index(pasteHistoryOfTenThousand(QDateTime::currentDateTimeUtc()));
    const QString search = QStringLiteral("budget");
    for (auto _ : state)
        benchmark::DoNotOptimize(index.filtered(search));
}
BENCHMARK(BM_PasteHistoryFilterKeystroke)->Unit(benchmark::kMillisecond);

// A scenario whose paste history holds the 10,000 receipts.
bool publishTenThousandReceipts(SessionScenario &scenario)
{
    scenario.driver().sendEvent(DriverEvent::pasteHistory(pasteHistoryOfTenThousand(scenario.scheduler().clock().currentDateTime())));
    for (int turn = 0; turn < 1000 && scenario.session().pasteReceipts().size() != 10000; ++turn) {
        scenario.scheduler().runPending();
        QCoreApplication::processEvents();
    }
    return scenario.session().pasteReceipts().size() == 10000;
}

void BM_PasteHistoryScrollThrough(benchmark::State &state)
{
    FakeDesktopSettings desktop;
    SessionScenario scenario(QStringLiteral("ready"));
    if (!publishTenThousandReceipts(scenario)) {
        state.SkipWithError("the paste history did not arrive");
        return;
    }
    PasteHistoryPage page(scenario.session(), scenario.viewContext(desktop));
    page.resize(1000, 640);
    page.show();
    QCoreApplication::processEvents();
    scrollThrough(state, page);
}
BENCHMARK(BM_PasteHistoryScrollThrough)->Unit(benchmark::kMillisecond)->Iterations(1);

// The window's content over 10,000 recordings and 10,000 receipts, shown at 1000 × 640, once both
// have arrived.
class TenThousandRootView {
public:
    TenThousandRootView()
    {
        if (!publishTenThousand(m_scenario) || !publishTenThousandReceipts(m_scenario))
            return;
        m_root = std::make_unique<ProductRootView>(m_scenario.session(), m_scenario.viewContext(m_desktop));
        m_root->resize(1000, 640);
        m_root->show();
        // The main loop runs a second before the first switch, as while a person reads the window:
        // what the window prepares as the Library arrives is ready, as it is for a switch later on.
        runMainLoopFor(1000);
    }

    bool hasArrived() const { return m_root != nullptr; }
    SessionScenario &scenario() { return m_scenario; }

private:
    FakeDesktopSettings m_desktop;
    SessionScenario m_scenario { QStringLiteral("library") };
    std::unique_ptr<ProductRootView> m_root;
};

// The window's content over 10,000 recordings and 10,000 receipts, switching between its six
// pages, one switch an iteration: the page left is dropped and the next one built and laid out. The
// slowest switch to each page and the median, in time and in the main thread's processor time, are
// counters.
void BM_RootViewPageSwitch(benchmark::State &state)
{
    TenThousandRootView shown;
    if (!shown.hasArrived()) {
        state.SkipWithError("the Library or the paste history did not arrive");
        return;
    }
    SessionScenario &scenario = shown.scenario();
    const QList<ProductPage> pages { ProductPage::library, ProductPage::history, ProductPage::settings, ProductPage::help,
                                     ProductPage::transcriptOf(scenario.session().recordings().first().id),
                                     ProductPage::recorder };
    const char *const names[] = { "library", "history", "settings", "help", "transcript", "recorder" };
    std::vector<StepTimes> switchesTo(pages.size());
    qsizetype next = 0;
    for (auto _ : state) {
        switchesTo[next].start();
        scenario.session().setPage(pages[next]);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        switchesTo[next].add();
        next = (next + 1) % pages.size();
    }
    double slowest = 0;
    double slowestCpu = 0;
    for (qsizetype page = 0; page < pages.size(); ++page) {
        slowest = std::max(slowest, switchesTo[page].slowest());
        slowestCpu = std::max(slowestCpu, switchesTo[page].slowestCpu());
        switchesTo[page].report(state, names[page]);
    }
    state.counters["slowestMs"] = slowest;
    state.counters["slowestCpuMs"] = slowestCpu;
}
BENCHMARK(BM_RootViewPageSwitch)->Unit(benchmark::kMillisecond)->Iterations(120);

// "Show library" (Ctrl+L) from the paste history, over the 10,000 recordings and receipts: the
// switch to the Library page and the refresh it asks for, whose Library comes back read afresh and
// equal to the one shown, up to the redrawn page. The slowest and the median, in time and in the
// main thread's processor time, are counters: of the whole ("show"), and of its two turns apart,
// the switch with the refresh's start up to the drawn page ("switch") and the re-read Library's
// arrival, which a real refresh brings in a later turn of the main loop ("arrival"). Each time
// begins a moment after the last arrival, not while its work goes on.
void BM_RootViewShowLibrary(benchmark::State &state)
{
    TenThousandRootView shown;
    if (!shown.hasArrived()) {
        state.SkipWithError("the Library or the paste history did not arrive");
        return;
    }
    SessionScenario &scenario = shown.scenario();
    const QDateTime now = scenario.scheduler().clock().currentDateTime();
    StepTimes shows;
    StepTimes switches;
    StepTimes arrivals;
    for (auto _ : state) {
        state.PauseTiming();
        // The Library shown a moment before going back to the paste history: what the last
        // arrival started (its index, the lists it replaced being freed) is over, as it is for a
        // person.
        runMainLoopFor(300);
        scenario.session().setPage(ProductPage::history);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        const QList<RecordingItem> reread = libraryOfTenThousand(now);
        state.ResumeTiming();
        shows.start();
        switches.start();
        scenario.session().setPage(ProductPage::library);
        scenario.session().refresh();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        switches.add();
        arrivals.start();
        scenario.driver().sendEvent(DriverEvent::library(reread));
        for (int turn = 0; turn < 100 && scenario.session().libraryRefresh().state == LibraryRefreshStatus::State::running;
             ++turn) {
            scenario.scheduler().runPending();
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        arrivals.add();
        shows.add();
        if (scenario.session().libraryRefresh().state == LibraryRefreshStatus::State::running) {
            state.SkipWithError("the refresh did not end");
            return;
        }
    }
    shows.report(state, "show");
    switches.report(state, "switch");
    arrivals.report(state, "arrival");
}
BENCHMARK(BM_RootViewShowLibrary)->Unit(benchmark::kMillisecond)->Iterations(10);

// The window over the 10,000 recordings, the Library page open; a second after they arrived (the
// main loop runs meanwhile, as it does while a person reads the list) the first character of a
// search is typed: its time up to the redrawn list, index included. The time the Library's arrival
// took the main thread is a counter. Only the keystroke is timed (the window's making and going are
// not): its slowest and median, in time and in the main thread's processor time, are counters too.
void BM_LibraryFirstSearchKeystroke(benchmark::State &state)
{
    double slowestArrival = 0;
    StepTimes keystrokes;
    for (auto _ : state) {
        FakeDesktopSettings desktop;
        SessionScenario scenario(QStringLiteral("ready"));
        ProductRootView root(scenario.session(), scenario.viewContext(desktop));
        root.resize(1000, 640);
        root.show();
        scenario.session().setPage(ProductPage::library);
        QCoreApplication::processEvents();
        QElapsedTimer arrival;
        arrival.start();
        if (!publishTenThousand(scenario)) {
            state.SkipWithError("the Library did not arrive");
            return;
        }
        QCoreApplication::processEvents();
        slowestArrival = std::max(slowestArrival, arrival.nsecsElapsed() / 1e6);
        runMainLoopFor(1000);
        auto *page = root.findChild<LibraryPage *>();
        keystrokes.start();
        page->searchField().setText(QStringLiteral("n"));
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        keystrokes.add();
        state.SetIterationTime(keystrokes.latest() / 1e3);
        if (page->filtered().size() != 10000)
            state.SkipWithError("the search did not keep the recordings that match");
    }
    state.counters["libraryArrivalMs"] = slowestArrival;
    keystrokes.report(state, "keystroke");
}
BENCHMARK(BM_LibraryFirstSearchKeystroke)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// A recording of `count` segments of a sentence each, 3.6 s apart (1,000 are an hour), in place of
// the Library's newest one of the "library" scenario, whose audio the session can play.
RecordingItem longTranscript(SessionScenario &scenario, int count)
{
    RecordingItem item = scenario.session().recordings().first();
    item.segments.clear();
    for (int index = 0; index < count; ++index) {
        item.segments.append(TranscriptSegment { QUuid::createUuid(), index * 3.6,
                                                 QStringLiteral("Segment %1: we went through the roadmap, the budget and "
                                                                "who takes the release notes this week.")
                                                     .arg(index) });
    }
    item.duration = count * 3.6;
    QList<RecordingItem> recordings = scenario.session().recordings();
    recordings.first() = item;
    scenario.driver().sendEvent(DriverEvent::library(recordings));
    scenario.advanceUntil([&] { return scenario.session().recordings().first().segments.size() == count; });
    return item;
}

// Opening the transcript page of state.range(0) segments, up to its first drawing.
void BM_TranscriptPageOpen(benchmark::State &state)
{
    FakeDesktopSettings desktop;
    SessionScenario scenario(QStringLiteral("library"));
    const RecordingItem item = longTranscript(scenario, int(state.range(0)));
    for (auto _ : state) {
        TranscriptPage page(scenario.session(), item, scenario.viewContext(desktop));
        page.resize(780, 640);
        page.show();
        QCoreApplication::processEvents();
        page.repaint();
    }
}
BENCHMARK(BM_TranscriptPageOpen)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The open transcript page of state.range(0) segments while the recording plays: per iteration a
// playback tick (state.range(1) = 1), or an announcement of the session about something else (0),
// up to the page's redrawing. The slowest is a counter.
void BM_TranscriptPageSessionChange(benchmark::State &state)
{
    FakeDesktopSettings desktop;
    SessionScenario scenario(QStringLiteral("library"));
    const RecordingItem item = longTranscript(scenario, int(state.range(0)));
    std::shared_ptr<FakeAudioPlayer> player;
    scenario.driver().answer(FakeSessionDriver::Member::playbackURL).playbackURL = *item.audioURL;
    scenario.session().makeAudioPlayer = [&player, &item](const QUrl &) {
        player = std::make_shared<FakeAudioPlayer>(item.duration);
        return readyTask<std::shared_ptr<ProductAudioPlayer>>(player);
    };
    scenario.session().togglePlayback(item);
    if (!scenario.advanceUntil([&] { return scenario.session().isPlaying(); })) {
        state.SkipWithError("the recording does not play");
        return;
    }
    TranscriptPage page(scenario.session(), item, scenario.viewContext(desktop));
    page.resize(780, 640);
    page.show();
    QCoreApplication::processEvents();
    const bool tick = state.range(1) != 0;
    double slowest = 0;
    int changes = 0;
    for (auto _ : state) {
        ++changes;
        QElapsedTimer taken;
        taken.start();
        if (tick) {
            player->time += 0.15;
            scenario.scheduler().advance(std::chrono::milliseconds(150));
        } else {
            scenario.session().setNotice(QStringLiteral("Copied %1").arg(changes));
        }
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        page.repaint();
        slowest = std::max(slowest, taken.nsecsElapsed() / 1e6);
    }
    state.counters["slowestMs"] = slowest;
}
BENCHMARK(BM_TranscriptPageSessionChange)
    ->ArgsProduct({ { 1000, 4000 }, { 1, 0 } })
    ->ArgNames({ "segments", "tick" })
    ->Unit(benchmark::kMillisecond)
    ->Iterations(40);

// The settings page made and laid out on its General pane, one page an iteration.
void BM_SettingsPageBuild(benchmark::State &state)
{
    FakeDesktopSettings desktop;
    SessionScenario scenario(QStringLiteral("settings"));
    for (auto _ : state) {
        ProductSettingsPage page(scenario.session(), scenario.viewContext(desktop));
        page.resize(780, 640);
        page.show();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_SettingsPageBuild)->Unit(benchmark::kMillisecond);

// The settings page going round its six panes, one switch an iteration: the pane left is dropped
// and the next one made and laid out. The slowest and the median are counters.
void BM_SettingsPagePaneSwitch(benchmark::State &state)
{
    FakeDesktopSettings desktop;
    SessionScenario scenario(QStringLiteral("settings"));
    ProductSettingsPage page(scenario.session(), scenario.viewContext(desktop));
    page.resize(780, 640);
    page.show();
    QCoreApplication::processEvents();
    const QList<SettingsPage> panes = SettingsPage::allCases();
    StepTimes switches;
    qsizetype next = 1;
    for (auto _ : state) {
        switches.start();
        scenario.session().openSettings(panes[next]);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        switches.add();
        next = (next + 1) % panes.size();
    }
    switches.report(state, "paneSwitch");
}
BENCHMARK(BM_SettingsPagePaneSwitch)->Unit(benchmark::kMillisecond)->Iterations(60);

void BM_AutoSubmitSettingsRefresh(benchmark::State &state)
{
    FakeDesktopSettings desktop;
    SessionScenario scenario(QStringLiteral("auto-submit-64"));
    const AutoSubmitRules &rules = scenario.session().preferences().autoSubmitRules;
    // Every rule's application is installed, each with an entry of its own.
    QTemporaryDir applications;
    for (auto rule = rules.keyBegin(); rule != rules.keyEnd(); ++rule) {
        QFile entry(applications.filePath(*rule + QStringLiteral(".desktop")));
        if (!entry.open(QIODevice::WriteOnly)) {
            state.SkipWithError("an entry could not be written");
            return;
        }
        entry.write("[Desktop Entry]\nType=Application\nName=Application " + rule->toUtf8() + "\nExec=true\n");
    }
    DesktopEntryApplications installed({ applications.path() });
    ViewContext context = scenario.viewContext(desktop);
    context.installedApplications = &installed;
    AutoSubmitSettingsView view(scenario.session(), context);
    view.resize(560, 4000);
    view.show();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        // An announcement of the session that changes nothing, up to the view's refresh.
        scenario.session().setErrorMessage(std::nullopt);
        QCoreApplication::sendPostedEvents();
    }
    if (view.rows().size() != int(rules.size())
        || !view.rows().front()->picker().accessibleName().startsWith(QStringLiteral("Auto-submit in Application ")))
        state.SkipWithError("the rows do not show the installed names");
    state.counters["rules"] = double(rules.size());
}
BENCHMARK(BM_AutoSubmitSettingsRefresh)->Unit(benchmark::kMillisecond);

// The section's check of a selected model the size of the catalog's larger one: the main loop is
// asked for a turn over and over while the check runs; each wait is one latency sample.
void BM_LocalModelSetupCheckLatency(benchmark::State &state)
{
    FakeDesktopSettings desktop;
    SessionScenario scenario(QStringLiteral("local-without-model"));
    const QByteArray bytes = modelBytes(147'951'465, 'b');
    const LocalModelDownload model = modelFor(bytes);
    const QString path = scenario.installedPath(model);
    QDir().mkpath(QFileInfo(path).path());
    writeFile(path, bytes);
    LocalModelSetupView view(scenario.session(), scenario.viewContext(desktop), { model });
    view.resize(560, view.sizeHint().height());
    view.show();
    QCoreApplication::processEvents();

    std::vector<double> latencies;
    double checkMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        scenario.session().updatePreferences([](ProductPreferences &preferences) { preferences.localModelPath.clear(); });
        scenario.advanceUntil([&view] { return !view.selectionCheck().result(); });
        state.ResumeTiming();
        QElapsedTimer check;
        check.start();
        scenario.session().updatePreferences([&path](ProductPreferences &preferences) { preferences.localModelPath = path; });
        const auto finished = [&view] {
            const auto &result = view.selectionCheck().result();
            return result && result->state != LocalModelSelectionCheck::State::checking;
        };
        while (!finished() && check.elapsed() < 60'000) {
            QElapsedTimer turn;
            turn.start();
            bool ran = false;
            QMetaObject::invokeMethod(&view, [&ran] { ran = true; }, Qt::QueuedConnection);
            while (!ran)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            latencies.push_back(turn.nsecsElapsed() / 1e6);
        }
        checkMs = check.nsecsElapsed() / 1e6;
        if (!finished() || view.selectionCheck().result()->state != LocalModelSelectionCheck::State::ready) {
            state.SkipWithError("the model was not found intact");
            return;
        }
    }
    std::sort(latencies.begin(), latencies.end());
    const auto percentile = [&latencies](double p) {
        return latencies.empty() ? 0.0 : latencies[std::min(latencies.size() - 1, size_t(p * double(latencies.size())))];
    };
    state.counters["p99Ms"] = percentile(0.99);
    state.counters["maxMs"] = latencies.empty() ? 0.0 : latencies.back();
    state.counters["samples"] = double(latencies.size());
    state.counters["checkMs"] = checkMs;
}
BENCHMARK(BM_LocalModelSetupCheckLatency)->Unit(benchmark::kMillisecond)->Iterations(2);

// One announcement of the installer during a download, up to the section's redrawn status.
void BM_LocalModelProgressRefresh(benchmark::State &state)
{
    FakeDesktopSettings desktop;
    SessionScenario scenario(QStringLiteral("local-model-downloading"));
    LocalModelSetupView view(scenario.session(), scenario.viewContext(desktop), SessionScenario::localModels());
    view.resize(560, view.sizeHint().height());
    view.show();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        Q_EMIT scenario.modelInstaller().stateChanged();
        QCoreApplication::sendPostedEvents();
        view.installStatus().progressBar().repaint();
    }
    if (!view.installStatus().isVisible() || view.installStatus().progressBar().value() <= 0)
        state.SkipWithError("the section does not show the download");
    scenario.modelTransport().release();
}
BENCHMARK(BM_LocalModelProgressRefresh)->Unit(benchmark::kMicrosecond);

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
