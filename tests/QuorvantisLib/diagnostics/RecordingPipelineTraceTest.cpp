// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisLib/diagnostics/RecordingPipelineTrace.h>

#include <QuorvantisFoundation/Clock.h>
#include <QuorvantisFoundation/Uuid.h>

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <limits>

namespace {
// Checks the timing line of a recording pipeline and the identity and start time behind it. The
// format tests use a fixed identifier and a start in the future, so the whole line can be
// compared; the others use the real uptime clock and can only set bounds. All times are uptime
// milliseconds, so a start value must come from that same clock.
const QString kPipelineID = QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E");

// Starts after any uptime this machine can reach, so the elapsed time is pinned at 0.
RecordingPipelineTrace traceFromTheFuture()
{
    return RecordingPipelineTrace(kPipelineID, std::numeric_limits<quint64>::max());
}

TEST(RecordingPipelineTrace, LineWithoutDetailEndsAtTheElapsedTime)
{
    EXPECT_EQ(traceFromTheFuture().message(QStringLiteral("release"), QString()),
              QStringLiteral("pipeline_timing pipeline_id=0F8FAD5B-D9CB-469F-A165-70867728950E stage=release "
                             "elapsed_ms=0"));
}

TEST(RecordingPipelineTrace, DetailFollowsAfterOneSpaceUnescaped)
{
    EXPECT_EQ(traceFromTheFuture().message(QStringLiteral("paste_requested"), QStringLiteral("chars=12 a=\"b c\"")),
              QStringLiteral("pipeline_timing pipeline_id=0F8FAD5B-D9CB-469F-A165-70867728950E "
                             "stage=paste_requested elapsed_ms=0 chars=12 a=\"b c\""));
}

TEST(RecordingPipelineTrace, MeasuresFromItsStartOnTheUptimeClock)
{
    // Backdating the start by 1500 ms gives a known minimum without sleeping. Time goes on until
    // message() runs, so the check is "at least" and not "equal".
    const RecordingPipelineTrace trace(kPipelineID, uptimeMilliseconds() - 1500);
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^pipeline_timing pipeline_id=\\S+ stage=wav_write_complete elapsed_ms=(\\d+)$"))
            .match(trace.message(QStringLiteral("wav_write_complete"), QString()));
    ASSERT_TRUE(match.hasMatch());
    EXPECT_GE(match.captured(1).toULongLong(), 1500u);
}

TEST(RecordingPipelineTrace, NewTracesStartNowWithTheirOwnCanonicalIdentifier)
{
    // Read before either trace exists, which makes it a lower bound for both starts.
    const quint64 before = uptimeMilliseconds();
    const RecordingPipelineTrace first;
    const RecordingPipelineTrace second;
    EXPECT_GE(first.startedUptimeMilliseconds(), before);
    // Both traces may start within the same millisecond, so equal values are allowed.
    EXPECT_LE(first.startedUptimeMilliseconds(), second.startedUptimeMilliseconds());
    EXPECT_NE(first.pipelineID(), second.pipelineID());
    ASSERT_TRUE(parseUuid(first.pipelineID()).has_value());
    // Parsing may accept either letter case, so upper case is checked separately.
    EXPECT_EQ(first.pipelineID(), first.pipelineID().toUpper());
}
}
