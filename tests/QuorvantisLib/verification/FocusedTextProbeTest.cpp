// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisLib/verification/FocusedTextProbe.h>

#include <tests/support/EventLoop.h>
#include <tests/support/FakeAccessibility.h>
#include <tests/support/FakeScheduler.h>

#include <gtest/gtest.h>

namespace {
// Runs FocusedTextProbe against a fake accessibility service and a fake clock. A capture notes the
// field that has a process's focus and reads its text as the baseline; the same probe later reads
// again, either requiring that the field still has the focus (readBack) or going straight to it
// (readField). The tests change the fake between those steps and compare the outcome, which is a
// snapshot or a failure. The fake also logs call deadlines and text fetches, so a test clears or
// checks these logs before the next step adds to them.
constexpr qint32 kPid = 4242;
const QString kField = QStringLiteral("/field");
const QString kOtherField = QStringLiteral("/other");

// Returns the either-or type of a read, so it compares directly with a result that may be a
// failure. Leaving out the selection gives nullopt, which is a different value from an empty
// selection, QString().
FocusedTextRead snapshot(const QString &value, std::optional<QString> selectedText = std::nullopt)
{
    return FocusedTextSnapshot{value, std::move(selectedText)};
}

class FocusedTextProbeTest : public testing::Test {
protected:
    // The probe is const and shared: a test can change the fake afterwards and still ask the same
    // probe for its baseline.
    std::shared_ptr<const FocusedTextProbe> capture()
    {
        return waitForTask(FocusedTextProbe::capture(m_accessibility, kPid, m_clock));
    }

    void focus(const QString &path, FakeAccessibility::Field field)
    {
        // Focus and content are two separate maps. Focusing another path leaves the earlier
        // field's content in place, which the tests that call readField() after the focus has
        // moved depend on.
        m_accessibility.focusedPath[kPid] = path;
        m_accessibility.fields[path] = std::move(field);
    }

    FakeAccessibility m_accessibility;
    FakeClock m_clock;
};

TEST_F(FocusedTextProbeTest, CapturesValueAndSelectionAndReadsTheSameFieldBack)
{
    focus(kField, {.text = QStringLiteral("Dear Sam,"), .selectedText = QStringLiteral("Sam")});
    const auto probe = capture();
    EXPECT_EQ(probe->baseline(), snapshot(QStringLiteral("Dear Sam,"), QStringLiteral("Sam")));

    // The new selection is present but empty, and must come back as empty, not as missing.
    m_accessibility.fields[kField] = {.text = QStringLiteral("Dear Ann,"), .selectedText = QString()};
    EXPECT_EQ(waitForTask(probe->readBack()), snapshot(QStringLiteral("Dear Ann,"), QString()));
    // The probe itself never changes.
    EXPECT_EQ(probe->baseline(), snapshot(QStringLiteral("Dear Sam,"), QStringLiteral("Sam")));
}

TEST_F(FocusedTextProbeTest, NoFocusedElementIsUnavailableAtCaptureAndReadBack)
{
    const auto probe = capture();
    EXPECT_FALSE(probe->focusedElement());
    EXPECT_EQ(probe->baseline(), FocusedTextRead(FocusedTextReadFailure::elementUnavailable));

    // A field focused later is not the probe's: it has none to read back.
    focus(kField, {.text = QStringLiteral("late")});
    EXPECT_EQ(waitForTask(probe->readBack()), FocusedTextRead(FocusedTextReadFailure::elementUnavailable));
}

TEST_F(FocusedTextProbeTest, FocusLostOrMovedBeforeReadBack)
{
    focus(kField, {.text = QStringLiteral("a")});
    const auto probe = capture();

    // Only the focus entry goes and the field itself stays, so readBack() fails while readField()
    // still gets the text.
    m_accessibility.focusedPath.erase(kPid);
    EXPECT_EQ(waitForTask(probe->readBack()), FocusedTextRead(FocusedTextReadFailure::elementUnavailable));
    EXPECT_EQ(waitForTask(probe->readField()), snapshot(QStringLiteral("a")));

    // Focus on another field is reported as elementChanged, while no focus at all is
    // elementUnavailable; readField() is affected by neither.
    focus(kOtherField, {.text = QStringLiteral("b")});
    EXPECT_EQ(waitForTask(probe->readBack()), FocusedTextRead(FocusedTextReadFailure::elementChanged));
    EXPECT_EQ(waitForTask(probe->readField()), snapshot(QStringLiteral("a")));

    // Once the first field has the focus again the read-back succeeds, so the probe does not hold
    // on to its earlier failures.
    m_accessibility.focusedPath[kPid] = kField;
    EXPECT_EQ(waitForTask(probe->readBack()), snapshot(QStringLiteral("a")));
}

TEST_F(FocusedTextProbeTest, ReadingTheFieldAsksNothingButItsText)
{
    focus(kField, {.text = QStringLiteral("a")});
    const auto probe = capture();
    // A target without an application on the bus now would fail any lookup of its focus.
    m_accessibility.offTheBus.insert(kPid);
    // Drops the calls of the capture, so that the three counted below belong to readField() alone.
    m_accessibility.deadlines.clear();
    EXPECT_EQ(waitForTask(probe->readField()), snapshot(QStringLiteral("a")));
    EXPECT_EQ(m_accessibility.deadlines.size(), 3u) << "the count, the text and the selection";
}

TEST_F(FocusedTextProbeTest, AFieldThatDoesNotAnswerInTimeIsTimedOutNotUnreadable)
{
    m_accessibility.clock = &m_clock;
    focus(kField, {.text = QStringLiteral("a")});
    const auto probe = capture();
    // Set after the capture so that the baseline is not affected. Each later read uses up one:
    // readField() takes the first, readBack() the second, and the third call is answered. Neither
    // retries by itself, or the first call would already return the text.
    m_accessibility.fields[kField].unansweredReads = 2;
    EXPECT_EQ(waitForTask(probe->readField()), FocusedTextRead(FocusedTextReadFailure::readTimedOut));
    EXPECT_EQ(waitForTask(probe->readBack()), FocusedTextRead(FocusedTextReadFailure::readTimedOut));
    EXPECT_EQ(waitForTask(probe->readField()), snapshot(QStringLiteral("a")));
}

// Nothing is pasted during a capture, so a field that did not answer in time is asked again, each
// time with a check's budget, until its reads run out; one that answered is not asked again.
TEST_F(FocusedTextProbeTest, ABaselineThatDidNotComeInTimeIsReadAgainBeforeThePaste)
{
    using std::chrono::milliseconds;
    constexpr milliseconds found = FocusedTextProbe::kCaptureBudget;
    constexpr milliseconds check = FocusedTextProbe::kReadBackBudget;
    const FakeAccessibility::Field answering{.text = QStringLiteral("a")};
    const struct {
        const char *name;
        FakeAccessibility::Field field;
        // A capture makes at most four reads. With 3 unanswered, the fourth, due at found + 3 *
        // check, still brings the text; with 5, all four run out and the baseline is readTimedOut.
        int unansweredReads;
        FocusedTextRead baseline;
        // When each call's time ends, from the capture's start: the lookup, then each read's count
        // and, once it is answered, its text and selection.
        std::vector<milliseconds> deadlines;
    } cases[] = {
        {"answeredAtOnce", answering, 0, snapshot(QStringLiteral("a")), {found, found, found, found}},
        {"answeredWhenAskedAgain", answering, 1, snapshot(QStringLiteral("a")),
         {found, found, found + check, found + check, found + check}},
        {"answeredAtTheLastRead", answering, 3, snapshot(QStringLiteral("a")),
         {found, found, found + check, found + 2 * check, found + 3 * check, found + 3 * check, found + 3 * check}},
        {"neverAnsweredInTime", answering, 5, FocusedTextReadFailure::readTimedOut,
         {found, found, found + check, found + 2 * check, found + 3 * check}},
        {"refusedIsNotAskedAgain", {}, 0, FocusedTextReadFailure::valueUnreadable, {found, found}},
    };
    m_accessibility.clock = &m_clock;
    for (const auto &c : cases) {
        focus(kField, c.field);
        // Has to follow focus(), which replaces the whole field and with it this counter.
        m_accessibility.fields[kField].unansweredReads = c.unansweredReads;
        m_accessibility.deadlines.clear();
        // Taken anew for each row, because the rows share one clock and an earlier row may have
        // moved it.
        const auto start = m_clock.now();
        const auto probe = capture();
        EXPECT_EQ(probe->baseline(), c.baseline) << c.name;
        // Deadlines become offsets from the capture's start. Comparing whole vectors checks the
        // number and order of the calls as well as their times.
        std::vector<milliseconds> deadlines;
        for (const auto expiresAt : m_accessibility.deadlines)
            deadlines.push_back(std::chrono::duration_cast<milliseconds>(expiresAt - start));
        EXPECT_EQ(deadlines, c.deadlines) << c.name;
    }
}

struct ValueCase {
    const char *name;
    FakeAccessibility::Field field;
    FocusedTextRead expected;
    // Fetches made by the capture alone. 0 means the read ended before any text was fetched, as
    // when the count is already over the limit.
    int expectedTextFetches;
};

// Each flag takes four UTF-16 code units, so a text of exactly the limit in flags has a QString
// size of four times the limit and must still be accepted.
const QString kFlag = QStringLiteral("\U0001F1F3\U0001F1F4");   // two code points, one character
// Two code units each: limit / 2 + 1 of them exceed the limit in code units but are only about
// half of it in characters.
const QString kAccentedE = QStringLiteral("e\u0301");          // two code points, one character

// A row with reportedCount makes the count disagree with the text. With a count of 10 and a text
// one over the limit, the count lets the fetch happen and the text itself is then refused, so the
// limit holds at both points. A selection over the limit costs only the selection; the value is
// kept.
const ValueCase kValueCases[] = {
    {"noText", {}, FocusedTextReadFailure::valueUnreadable, 0},
    {"textVanishedAfterCount", {.text = std::nullopt, .reportedCount = 3}, FocusedTextReadFailure::valueUnreadable, 0},
    {"exactlyTheLimit", {.text = QString(kFocusedTextCharacterLimit, QLatin1Char('x'))},
     snapshot(QString(kFocusedTextCharacterLimit, QLatin1Char('x'))), 1},
    {"oneOverTheLimitIsNeverFetched", {.text = QString(kFocusedTextCharacterLimit + 1, QLatin1Char('x'))},
     FocusedTextReadFailure::valueTooLarge, 0},
    {"grewOverTheLimitAfterTheCount",
     {.text = QString(kFocusedTextCharacterLimit + 1, QLatin1Char('x')), .reportedCount = 10},
     FocusedTextReadFailure::valueTooLarge, 1},
    {"limitCountedInCharactersNotCodeUnits",
     {.text = kFlag.repeated(kFocusedTextCharacterLimit), .reportedCount = kFocusedTextCharacterLimit},
     snapshot(kFlag.repeated(kFocusedTextCharacterLimit)), 1},
    {"combiningMarksCountOnce",
     {.text = kAccentedE.repeated(kFocusedTextCharacterLimit / 2 + 1), .reportedCount = 10},
     snapshot(kAccentedE.repeated(kFocusedTextCharacterLimit / 2 + 1)), 1},
    {"oversizedSelectionIsDropped",
     {.text = QStringLiteral("short"), .selectedText = QString(kFocusedTextCharacterLimit + 1, QLatin1Char('y'))},
     snapshot(QStringLiteral("short")), 1},
    {"selectionOfExactlyTheLimitIsKept",
     {.text = QStringLiteral("short"), .selectedText = QString(kFocusedTextCharacterLimit, QLatin1Char('y'))},
     snapshot(QStringLiteral("short"), QString(kFocusedTextCharacterLimit, QLatin1Char('y'))), 1},
};

// Uses WithParamInterface because the fixture already derives from testing::Test; TestWithParam
// would bring in a second Test base.
class FocusedTextProbeValue : public FocusedTextProbeTest, public testing::WithParamInterface<ValueCase> {};

TEST_P(FocusedTextProbeValue, ReadsWithinTheCharacterLimit)
{
    focus(kField, GetParam().field);
    const auto probe = capture();
    EXPECT_EQ(probe->baseline(), GetParam().expected);
    // Checked before the read-back, which may fetch the text once more.
    EXPECT_EQ(m_accessibility.textFetches, GetParam().expectedTextFetches);
    EXPECT_EQ(waitForTask(probe->readBack()), GetParam().expected);
}

// GoogleTest builds test names from these strings, so each row needs a unique name of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(FocusedTextProbe, FocusedTextProbeValue, testing::ValuesIn(kValueCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(FocusedTextProbeTest, CaptureAndEachReadBackHaveOneTimeBudgetEach)
{
    focus(kField, {.text = QStringLiteral("a"), .selectedText = QStringLiteral("a")});
    const auto captureStart = m_clock.now();
    const auto probe = capture();
    const auto captureCalls = m_accessibility.deadlines;
    // Without this, an empty log would let the loop pass with nothing checked.
    ASSERT_FALSE(captureCalls.empty());
    for (const auto expiresAt : captureCalls)
        EXPECT_EQ(expiresAt, captureStart + FocusedTextProbe::kCaptureBudget);

    // Two seconds on, the read-back's deadline must count from its own start, not the capture's.
    // Every call within one operation shares that deadline; a later call gets no fresh budget.
    m_clock.set(captureStart + std::chrono::seconds(2));
    m_accessibility.deadlines.clear();
    waitForTask(probe->readBack());
    ASSERT_FALSE(m_accessibility.deadlines.empty());
    for (const auto expiresAt : m_accessibility.deadlines)
        EXPECT_EQ(expiresAt, captureStart + std::chrono::seconds(2) + FocusedTextProbe::kReadBackBudget);
}
}
