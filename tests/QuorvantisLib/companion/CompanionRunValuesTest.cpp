// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisLib/companion/ExecutionError.h>
#include <QuorvantisLib/companion/WallClockDeadline.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <limits>

namespace CompanionRunValuesTest {
using namespace CLIRunner;

// Pins down two small value types of the companion runner without starting a process. The deadline
// test drives a fake clock by hand: `after` turns a number of seconds into an absolute expiry on
// that clock, and `remainingSeconds` is read again as time moves on. The error test compares the
// text of sample failures, then checks that equality looks at the payload as well as the case.
TEST(WallClockDeadline, MeasuresWhatIsLeftByItsOwnClockAndNeverWraps)
{
    // Times are in nanoseconds. The clock captures `now` by reference, so raising `now` below
    // moves time for deadlines already made.
    quint64 now = 5'000'000'000;
    const WallClockDeadline::Clock clock = [&now] { return now; };
    EXPECT_EQ(WallClockDeadline::after(0, clock).remainingSeconds(), 0.0);

    const WallClockDeadline ten = WallClockDeadline::after(10, clock);
    EXPECT_EQ(ten.expiresAt, 15'000'000'000u);
    EXPECT_DOUBLE_EQ(ten.remainingSeconds(), 10.0);
    now += 2'500'000'000;
    EXPECT_DOUBLE_EQ(ten.remainingSeconds(), 7.5);
    // A copy shares the budget.
    const WallClockDeadline shared = ten;
    // The clock now stands at 15.5 s, half a second past the expiry at 15 s. A plain unsigned
    // subtraction would wrap to a huge value, so the result must stop at 0.
    now += 8'000'000'000;
    EXPECT_EQ(shared.remainingSeconds(), 0.0);

    EXPECT_EQ(WallClockDeadline::after(std::numeric_limits<double>::infinity(), clock).expiresAt,
              now + quint64(std::numeric_limits<qint64>::max()));
    // Only 1,000 ns remain before the clock's largest value, so even 60 s must stop at that
    // maximum instead of wrapping to an expiry in the past.
    now = std::numeric_limits<quint64>::max() - 1'000;
    EXPECT_EQ(WallClockDeadline::after(std::numeric_limits<double>::infinity(), clock).expiresAt,
              std::numeric_limits<quint64>::max());
    EXPECT_EQ(WallClockDeadline::after(60, clock).expiresAt, std::numeric_limits<quint64>::max());
}

TEST(ExecutionError, DescribesEachFailureAndComparesByItsCaseAndPayload)
{
    struct Case {
        ExecutionError error;
        QString description;
    };
    // Whole seconds print without a fraction (120), others keep it (2.5).
    const Case cases[] = {
        { ExecutionError::timedOut(QStringLiteral("/home/u/.bun/bin/quorvantis"), 120),
          QStringLiteral("Command timed out after 120 seconds: /home/u/.bun/bin/quorvantis") },
        { ExecutionError::timedOut(QStringLiteral("/usr/bin/quorvantis"), 2.5),
          QStringLiteral("Command timed out after 2.5 seconds: /usr/bin/quorvantis") },
        { ExecutionError::captureFailed(CaptureOperation::poll, EIO),
          QStringLiteral("Failed to capture command output while waiting for: Input/output error") },
        { ExecutionError::captureFailed(CaptureOperation::read, EFBIG),
          QStringLiteral("Failed to capture command output while reading: File too large") },
        { ExecutionError::deadlineExhausted(),
          QStringLiteral("Command timed out: insufficient time remains to start safely.") },
    };
    for (const Case &testCase : cases)
        EXPECT_EQ(testCase.error.description(), testCase.description);

    EXPECT_EQ(ExecutionError::captureFailed(CaptureOperation::read, EIO), ExecutionError::captureFailed(CaptureOperation::read, EIO));
    EXPECT_FALSE(ExecutionError::captureFailed(CaptureOperation::read, EIO) == ExecutionError::captureFailed(CaptureOperation::poll, EIO));
    EXPECT_FALSE(ExecutionError::timedOut(QStringLiteral("a"), 1) == ExecutionError::timedOut(QStringLiteral("a"), 2));
    EXPECT_EQ(ExecutionError::deadlineExhausted(), ExecutionError::deadlineExhausted());
}
}
