// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisLib/diagnostics/NativeAppLog.h>
#include <QuorvantisProduct/diagnostics/LocalTimingDiagnostics.h>

#include <tests/support/ScopedEnvironmentVariable.h>
#include <tests/support/TemporaryHome.h>

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

using DiagnosticsStage = LocalTimingDiagnostics::Stage;
using DiagnosticsOutcome = LocalTimingDiagnostics::Outcome;

// Handed straight to configured(), so these traces are on whatever the environment of the process
// running the tests holds.
const LocalTimingDiagnostics::Environment kOn{{QStringLiteral("QUORVANTIS_LOCAL_TIMING"), QStringLiteral("1")}};

// Collects the blocks handed to the writer on the output queue.
class CapturingWriter {
public:
    // The returned function captures this object by pointer, so the CapturingWriter must stay
    // alive until the last block of its traces has been written.
    LocalTimingDiagnostics::Writer writer()
    {
        return [this](const QString &block) {
            const std::lock_guard lock(m_mutex);
            m_blocks.append(block);
            // Notified while the lock is still held: a waiter cannot return, and let this object
            // be destroyed, before notify_all() has finished with m_changed.
            m_changed.notify_all();
        };
    }

    // The blocks once `count` have arrived, or what came within five seconds.
    QStringList waitForBlocks(qsizetype count)
    {
        std::unique_lock lock(m_mutex);
        // The condition is checked before sleeping, so blocks that came before the call count too,
        // and a count of 0 returns at once. On a timeout the caller gets a shorter list and has to
        // check its size.
        m_changed.wait_for(lock, std::chrono::seconds(5), [&] { return m_blocks.size() >= count; });
        return m_blocks;
    }

private:
    // Guards m_blocks, which the output queue appends to while the test's thread reads it.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    QStringList m_blocks;
};

// Waits until every block flushed so far has been written: the output queue is first in, first
// out, so once a marker trace flushed now has been written, nothing before it is still coming.
void waitForOutputQueue()
{
    CapturingWriter capture;
    // The marker goes to a writer of its own, so it never shows up among the blocks or in the log
    // that a test examines.
    LocalTimingDiagnostics::configured(kOn, capture.writer())->flush(DiagnosticsOutcome::finished);
    EXPECT_EQ(capture.waitForBlocks(1).size(), 1);
}

// The blocks that `act` makes a fresh trace write.
QStringList blocksWrittenBy(const std::function<void(LocalTimingDiagnostics &)> &act)
{
    CapturingWriter capture;
    act(*LocalTimingDiagnostics::configured(kOn, capture.writer()));
    // Draining the queue, rather than waiting for one block, lets a test notice a second block
    // that should not have been written. It also keeps the capture alive until its writer is no
    // longer needed.
    waitForOutputQueue();
    return capture.waitForBlocks(0);
}

// Takes a copy because replace() edits in place. For example, "elapsed_us=153 value=0" becomes
// "elapsed_us=U value=0", which can be compared as fixed text.
QString withoutTimes(QString block)
{
    return block.replace(QRegularExpression(QStringLiteral("elapsed_us=\\d+")), QStringLiteral("elapsed_us=U"));
}

TEST(LocalTimingDiagnosticsTest, OnlyTheExactValueOneSwitchesTheTraceOn)
{
    const struct {
        const char *label;
        std::optional<QByteArray> value;
        bool on;
    } rows[] = {
        {"unset", std::nullopt, false}, {"empty", QByteArray(""), false},
        {"0", QByteArray("0"), false},  {"true", QByteArray("true"), false},
        {"01", QByteArray("01"), false}, {"space 1", QByteArray(" 1"), false},
        {"1", QByteArray("1"), true},
    };
    const TemporaryHome state;
    for (const auto &row : rows) {
        const ScopedEnvironmentVariable variable("QUORVANTIS_LOCAL_TIMING", row.value);
        const auto trace = LocalTimingDiagnostics::fromEnvironment(state.path());
        EXPECT_EQ(trace != nullptr, row.on) << row.label;
        if (!row.on) {
            const LocalTimingDiagnostics::Environment environment{
                {QStringLiteral("QUORVANTIS_LOCAL_TIMING"), QString::fromLatin1(row.value.value_or(""))}};
            EXPECT_EQ(LocalTimingDiagnostics::configured(environment, [](const QString &) { ADD_FAILURE(); }),
                      nullptr) << row.label;
        }
    }
    // No entry for the variable at all. The maps built in the loop each hold one, even for the
    // unset row.
    EXPECT_EQ(LocalTimingDiagnostics::configured({}, [](const QString &) {}), nullptr);
    // The row with "1" did make a trace but never flushed it. Once the queue is drained, the
    // missing folder shows that making a trace does not by itself create anything on disk.
    waitForOutputQueue();
    EXPECT_FALSE(QFile::exists(state.filePath(QStringLiteral("Local Library"))));
}

TEST(LocalTimingDiagnosticsTest, ACancelledTraceWritesItsEventsAndSummaryAsOneBlock)
{
    CapturingWriter capture;
    const auto trace = LocalTimingDiagnostics::configured(kOn, capture.writer());
    trace->record(DiagnosticsStage::cancelRequested, 0);
    trace->flush(DiagnosticsOutcome::cancelled);

    const QStringList blocks = capture.waitForBlocks(1);
    ASSERT_EQ(blocks.size(), 1);
    // The number differs from trace to trace, so the expected text is built around the one this
    // trace reports.
    const QString id = QString::number(trace->traceID());
    EXPECT_NE(trace->traceID(), 0U);
    // Event 0 is recorded by the trace itself when it is made, so one record() call gives
    // events=2. The block has no line break after its summary.
    EXPECT_EQ(withoutTimes(blocks.first()),
              "local_timing trace=" + id + " event=0 preview=0 stage=sessionCreated elapsed_us=U value=0\n"
              "local_timing trace=" + id + " event=1 preview=0 stage=cancelRequested elapsed_us=U value=0\n"
              "local_timing trace=" + id + " summary=1 events=2 dropped=0 outcome=1 elapsed_us=U");
}

TEST(LocalTimingDiagnosticsTest, ElapsedTimesNeverGoBackAndTheSummaryComesLast)
{
    CapturingWriter capture;
    const auto trace = LocalTimingDiagnostics::configured(kOn, capture.writer());
    for (int index = 0; index < 100; ++index)
        trace->record(DiagnosticsStage::finishStarted, 0);
    trace->flush(DiagnosticsOutcome::finished);

    const QStringList blocks = capture.waitForBlocks(1);
    ASSERT_EQ(blocks.size(), 1);
    std::vector<quint64> elapsed;
    const QRegularExpression number(QStringLiteral("elapsed_us=(\\d+)"));
    for (auto match = number.globalMatch(blocks.first()); match.hasNext();)
        elapsed.push_back(match.next().captured(1).toULongLong());
    // One time from the creation event, 100 from the records and one from the summary. Equal
    // neighbours pass the sorted check, since two records can fall in the same microsecond.
    ASSERT_EQ(elapsed.size(), 102U);
    EXPECT_TRUE(std::is_sorted(elapsed.begin(), elapsed.end()));
}

TEST(LocalTimingDiagnosticsTest, KeepsTwoHundredFiftySixEventsAndCountsTheRest)
{
    const QStringList blocks = blocksWrittenBy([](LocalTimingDiagnostics &trace) {
        for (int index = 0; index < 300; ++index)
            trace.record(DiagnosticsStage::previewTaskStarted, 0);
        trace.flush(DiagnosticsOutcome::finished);
    });
    // With the creation event there are 301 events: 256 are kept, numbered 0 to 255, and 301 - 256
    // = 45 are dropped. The summary has its own line beyond the limit, hence 257 lines.
    ASSERT_EQ(blocks.size(), 1);
    const QStringList lines = blocks.first().split(QLatin1Char('\n'));
    EXPECT_EQ(lines.size(), 257);
    EXPECT_TRUE(lines.at(255).contains(QStringLiteral(" event=255 "))) << lines.at(255).toStdString();
    EXPECT_TRUE(lines.last().contains(QStringLiteral(" summary=1 events=256 dropped=45 outcome=0 ")));
}

TEST(LocalTimingDiagnosticsTest, PreviewEventsCountTheWindowsOfferedSoFar)
{
    const QStringList blocks = blocksWrittenBy([](LocalTimingDiagnostics &trace) {
        trace.record(DiagnosticsStage::previewTaskStarted, 0);
        trace.record(DiagnosticsStage::previewOffered, 96000);
        trace.record(DiagnosticsStage::previewTaskStarted, 0);
        trace.record(DiagnosticsStage::previewOffered, 48000);
        trace.flush(DiagnosticsOutcome::finished);
    });
    ASSERT_EQ(blocks.size(), 1);
    const QStringList lines = withoutTimes(blocks.first()).split(QLatin1Char('\n'));
    // The creation event, four records and the summary. An offer raises the preview number before
    // its own line is made, so the first offer already says 1, and the task start after it keeps
    // that 1 until the second offer.
    ASSERT_EQ(lines.size(), 6);
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("event=1 preview=0 stage=previewTaskStarted elapsed_us=U value=0")));
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral("event=2 preview=1 stage=previewOffered elapsed_us=U value=96000")));
    EXPECT_TRUE(lines[3].endsWith(QStringLiteral("event=3 preview=1 stage=previewTaskStarted elapsed_us=U value=0")));
    EXPECT_TRUE(lines[4].endsWith(QStringLiteral("event=4 preview=2 stage=previewOffered elapsed_us=U value=48000")));
}

TEST(LocalTimingDiagnosticsTest, OnlyTheFirstFlushWritesAndLaterRecordsAreIgnored)
{
    const QStringList blocks = blocksWrittenBy([](LocalTimingDiagnostics &trace) {
        trace.flush(DiagnosticsOutcome::failed);
        trace.record(DiagnosticsStage::cancelRequested, 0);
        trace.flush(DiagnosticsOutcome::cancelled);
    });
    ASSERT_EQ(blocks.size(), 1);
    // One line break means two lines, the creation event and the summary. outcome=2 belongs to the
    // failed flush; the later cancelled one would have given 1.
    EXPECT_EQ(blocks.first().count(QLatin1Char('\n')), 1);
    EXPECT_TRUE(blocks.first().contains(QStringLiteral(" summary=1 events=1 dropped=0 outcome=2 ")));
}

TEST(LocalTimingDiagnosticsTest, RetentionOwnsTheFinalFlushOnceDelegated)
{
    EXPECT_EQ(blocksWrittenBy([](LocalTimingDiagnostics &trace) {
                  trace.flushUnlessRetentionOwnsCompletion(DiagnosticsOutcome::finished);
              }).size(),
              1);

    const QStringList delegated = blocksWrittenBy([](LocalTimingDiagnostics &trace) {
        trace.delegateCompletionToRetention();
        // After the delegation this call writes nothing and leaves the trace open, so
        // journalRetired is still recorded. The plain flush then writes the block with outcome=0,
        // and the failed one after it is ignored.
        trace.flushUnlessRetentionOwnsCompletion(DiagnosticsOutcome::finished);
        trace.record(DiagnosticsStage::journalRetired, 0);
        trace.flush(DiagnosticsOutcome::finished);
        trace.flush(DiagnosticsOutcome::failed);
    });
    ASSERT_EQ(delegated.size(), 1);
    EXPECT_TRUE(delegated.first().contains(QStringLiteral("stage=journalRetired")));
    EXPECT_TRUE(delegated.first().contains(QStringLiteral(" events=2 dropped=0 outcome=0 ")));
}

TEST(LocalTimingDiagnosticsTest, ConcurrentTracesLandAsWholeBlocksInTheLocalLibraryLog)
{
    const ScopedEnvironmentVariable on("QUORVANTIS_LOCAL_TIMING", "1");
    const TemporaryHome state;
    constexpr int kTraces = 8;
    std::vector<std::shared_ptr<LocalTimingDiagnostics>> traces;
    for (int index = 0; index < kTraces; ++index) {
        traces.push_back(LocalTimingDiagnostics::fromEnvironment(state.path()));
        // Checked before any thread starts: an ASSERT returns from the test, and destroying a
        // std::thread that was not joined ends the process.
        ASSERT_NE(traces.back(), nullptr);
    }
    std::vector<std::thread> threads;
    for (const auto &trace : traces) {
        threads.emplace_back([trace] {
            for (int index = 0; index < 40; ++index)
                trace->record(DiagnosticsStage::previewOffered, quint64(index));
            trace->flush(DiagnosticsOutcome::finished);
        });
    }
    for (std::thread &thread : threads)
        thread.join();

    const QString logPath = state.filePath(QStringLiteral("Local Library/core-home/.tavro/quorvantis/Quorvantis.log"));
    // The order matters: first the queue must hand its blocks to the log, then the log must finish
    // writing them. The other way round, the file could be read before the last blocks reached it.
    waitForOutputQueue();
    NativeAppLog::waitForWrites();
    QFile log(logPath);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Each trace gives 42 lines: the creation event, 40 offers and the summary, so eight traces
    // give 336.
    ASSERT_EQ(lines.size(), kTraces * 42);

    QSet<QString> seen;
    for (int block = 0; block < kTraces; ++block) {
        const QStringList blockLines = lines.mid(block * 42, 42);
        // The bracketed prefix stands only on a block's first line. If two blocks were
        // interleaved, a slice of 42 lines would hold a foreign trace number or a prefix further
        // down, and the checks below would fail.
        const QRegularExpression first(QStringLiteral("^\\[[^\\]]+\\] local_timing trace=(\\d+) event=0 "));
        const auto match = first.match(blockLines.first());
        ASSERT_TRUE(match.hasMatch()) << blockLines.first().toStdString();
        const QString id = match.captured(1);
        EXPECT_FALSE(seen.contains(id));
        seen.insert(id);
        for (qsizetype index = 1; index < blockLines.size(); ++index)
            EXPECT_TRUE(blockLines[index].startsWith("local_timing trace=" + id + " ")) << blockLines[index].toStdString();
        EXPECT_TRUE(blockLines.last().contains(QStringLiteral(" summary=1 events=41 dropped=0 outcome=0 ")));
    }
}

} // namespace
