// SPDX-License-Identifier: GPL-3.0-or-later
#include <tests/QuorvantisLib/DeliveryPrinters.h>

#include <QuorvantisFoundation/Json.h>
#include <QuorvantisLib/delivery/RecordingSubmission.h>
#include <QuorvantisLib/delivery/SubmitKeystroke.h>
#include <QuorvantisLib/delivery/VerifiedPasteSubmission.h>

#include <tests/support/FakeKeystrokePoster.h>
#include <tests/support/FakeModifierState.h>
#include <tests/support/EventLoop.h>
#include <tests/support/FakeScreenLock.h>
#include <tests/support/ReadyTask.h>

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

using Outcome = RecordingSubmissionOutcome;

// Checks the path from a finished paste to the key press that submits it. The value tests pin the
// stored names and JSON form. The submission tests drive finish() through callbacks backed by
// fixture fields, covering the order of its checks, cancellation, and the rule that one submission
// decides once. A table then compares the field's confirming read with its current one, and the
// last tests cover the keystroke layer, which makes its own checks before a Return is typed.
TEST(RecordingSubmissionValues, KeysAreListedInOrderWithTheirStoredNames)
{
    EXPECT_EQ(allRecordingSubmitKeys(),
        (QList<RecordingSubmitKey> { RecordingSubmitKey::enter, RecordingSubmitKey::commandEnter }));
    EXPECT_EQ(toString(RecordingSubmitKey::commandEnter), u"commandEnter");
    EXPECT_EQ(recordingSubmitKeyFromString(QStringLiteral("enter")), RecordingSubmitKey::enter);
    EXPECT_EQ(recordingSubmitKeyFromString(QStringLiteral("controlEnter")), std::nullopt);
    // Each outcome listed here must come back from its own stored name, so renaming one in only
    // one of the two conversion functions fails.
    for (const auto outcome : { Outcome::keyPosted, Outcome::skippedUnverified, Outcome::skippedTargetChanged,
             Outcome::cancelled, Outcome::failed })
        EXPECT_EQ(recordingSubmissionOutcomeFromString(toString(outcome)), outcome);
    EXPECT_EQ(recordingSubmissionOutcomeFromString(QStringLiteral("posted")), std::nullopt);
}

TEST(RecordingSubmissionValues, StoredFormRoundTrips)
{
    const RecordingSubmission submission { RecordingSubmitKey::commandEnter, Outcome::keyPosted };
    const QJsonObject stored = submission.toJson();
    // The exact text can be compared because QJsonObject keeps its members sorted by name, which
    // puts "key" before "outcome".
    EXPECT_EQ(QJsonDocument(stored).toJson(QJsonDocument::Compact), R"({"key":"commandEnter","outcome":"keyPosted"})");
    EXPECT_EQ(RecordingSubmission::fromJson(stored), submission);
}

TEST(RecordingSubmissionValues, DecodingRefusesMissingMembersAndUnknownNames)
{
    // In order: an unknown outcome, an unknown key, a missing outcome, a missing key, and a key of
    // the wrong JSON type. None may fall back to a default value.
    const char *refused[] = {
        R"({"key":"commandEnter","outcome":"posted"})",
        R"({"key":"shiftEnter","outcome":"keyPosted"})",
        R"({"key":"enter"})",
        R"({"outcome":"failed"})",
        R"({"key":1,"outcome":"failed"})",
    };
    for (const char *text : refused)
        EXPECT_THROW(RecordingSubmission::fromJson(json::parseObject(text)), JsonError) << text;
}

// A target that the test can change between the calls the submission makes.
class VerifiedPasteSubmissionTest : public testing::Test {
protected:
    // The callbacks capture the fixture and read its fields when called, so a test may change them
    // after make() and still affect the running submission. The submission must therefore not be
    // used after the fixture is gone.
    std::shared_ptr<VerifiedPasteSubmission> make(RecordingSubmitKey key = RecordingSubmitKey::enter)
    {
        return std::make_shared<VerifiedPasteSubmission>(key,
            VerifiedPasteSubmission::Callbacks {
                .cancelled = [this] { return cancelled; },
                .targetReady =
                    [this] {
                        ++targetChecks;
                        // Queued answers are used up one per check, and an empty queue means
                        // ready. With { true, false } the first check passes and the recheck
                        // fails.
                        return targetReadyAnswers.empty() ? true : targetReadyAnswers.takeFirst();
                    },
                .fieldReady =
                    [this] {
                        // Runs in the middle of finish(), before the field's answer is handed
                        // back, so a test can change state or call the submission again at that
                        // point.
                        if (duringFieldRead)
                            duringFieldRead();
                        return readyTask(field);
                    },
                .secureInput = [this] { return readyTask(secureInput); },
                .modifiers = [this] { return modifiers.current(); },
                .post =
                    [this](RecordingSubmitKey posted) {
                        // Recorded before the result is known, so this list counts attempts to
                        // post, including those that then report failure.
                        postedKeys.append(posted);
                        return readyTask(postSucceeds);
                    },
            });
    }

    bool cancelled = false;
    QList<bool> targetReadyAnswers;
    int targetChecks = 0;
    FieldReadiness field = FieldReadiness::ready;
    std::function<void()> duringFieldRead;
    SecureInputState secureInput = SecureInputState::inactive();
    FakeModifierState modifiers;
    bool postSucceeds = true;
    QList<RecordingSubmitKey> postedKeys;
};

TEST_F(VerifiedPasteSubmissionTest, ConfirmedPasteIntoAnUnchangedTargetPressesTheKey)
{
    const auto submission = make(RecordingSubmitKey::commandEnter);
    EXPECT_EQ(waitForTask(submission->finish(PasteDeliveryOutcome::pasted())),
        (RecordingSubmission { RecordingSubmitKey::commandEnter, Outcome::keyPosted }));
    EXPECT_EQ(postedKeys, QList<RecordingSubmitKey> { RecordingSubmitKey::commandEnter });
    EXPECT_EQ(targetChecks, 2) << "the target is checked again right before the key";
}

TEST_F(VerifiedPasteSubmissionTest, AnyOutcomeButPastedSkipsAsUnverified)
{
    // Covers a paste that was delivered but not read back as well as those that never arrived;
    // both kinds must end the same way.
    const PasteDeliveryOutcome outcomes[] = {
        PasteDeliveryOutcome::deliveredUnverified(PasteDeliveryUnverifiedReason::readBackNotAttempted()),
        PasteDeliveryOutcome::deliveryNotObserved(),
        PasteDeliveryOutcome::secureInputActive({ 7, std::nullopt }),
        PasteDeliveryOutcome::targetUnavailable(),
        PasteDeliveryOutcome::clipboardWriteFailed(),
        PasteDeliveryOutcome::eventPostFailed(),
    };
    // A new submission for each outcome, since one that has already decided would only repeat its
    // first answer.
    for (const PasteDeliveryOutcome &outcome : outcomes)
        EXPECT_EQ(waitForTask(make()->finish(outcome)).outcome, Outcome::skippedUnverified) << outcome.logText().toStdString();
    EXPECT_TRUE(postedKeys.isEmpty());
    // Zero checks shows that the paste outcome is judged before the target is consulted at all.
    EXPECT_EQ(targetChecks, 0);
}

TEST_F(VerifiedPasteSubmissionTest, MovedTargetOrChangedFieldSkips)
{
    // The single false answer is consumed by the first check. The queue is then empty, so in the
    // next two cases the target counts as ready and the field alone decides.
    targetReadyAnswers = { false };
    EXPECT_EQ(waitForTask(make()->finish(PasteDeliveryOutcome::pasted())).outcome, Outcome::skippedTargetChanged);
    field = FieldReadiness::changed;
    EXPECT_EQ(waitForTask(make()->finish(PasteDeliveryOutcome::pasted())).outcome, Outcome::skippedTargetChanged);
    // A field that cannot be compared is reported as unverified, not as a changed target, so the
    // two skips stay distinguishable.
    field = FieldReadiness::unverified;
    EXPECT_EQ(waitForTask(make()->finish(PasteDeliveryOutcome::pasted())).outcome, Outcome::skippedUnverified);
    field = FieldReadiness::ready;
    // The target passes the first check and the field is ready, but the recheck before the key
    // gets false, so the key is still withheld.
    targetReadyAnswers = { true, false };
    EXPECT_EQ(waitForTask(make()->finish(PasteDeliveryOutcome::pasted())).outcome, Outcome::skippedTargetChanged);
    EXPECT_TRUE(postedKeys.isEmpty());
}

TEST_F(VerifiedPasteSubmissionTest, HeldModifiersFailWithNothingPosted)
{
    // Each modifier is held alone, so leaving any one of these out of the check would fail its own
    // round.
    for (const Modifier modifier :
        { Modifier::shift, Modifier::control, Modifier::alt, Modifier::super, Modifier::altGr }) {
        modifiers.held = Modifiers(modifier);
        EXPECT_EQ(waitForTask(make()->finish(PasteDeliveryOutcome::pasted())).outcome, Outcome::failed);
    }
    // An empty optional means the state could not be read, unlike an empty Modifiers(), which
    // means nothing is held. Not knowing must block the key too.
    modifiers.held = std::nullopt;
    EXPECT_EQ(waitForTask(make()->finish(PasteDeliveryOutcome::pasted())).outcome, Outcome::failed) << "unreadable keyboard";
    EXPECT_TRUE(postedKeys.isEmpty());
}

TEST_F(VerifiedPasteSubmissionTest, SecureInputOnOrUnknownFailsWithoutAskingTheModifiers)
{
    for (const SecureInputState &state :
        { SecureInputState::active({ 9, QStringLiteral("org.example.Vault") }), SecureInputState::unknown() }) {
        secureInput = state;
        EXPECT_EQ(waitForTask(make()->finish(PasteDeliveryOutcome::pasted())).outcome, Outcome::failed);
    }
    // Secure input is asked first and ends the attempt, so the modifier state is never read.
    // Swapping the two checks would break this count.
    EXPECT_EQ(modifiers.reads, 0);
    EXPECT_TRUE(postedKeys.isEmpty());
}

TEST_F(VerifiedPasteSubmissionTest, KeyThatCannotBeTypedFails)
{
    postSucceeds = false;
    EXPECT_EQ(waitForTask(make()->finish(PasteDeliveryOutcome::pasted())).outcome, Outcome::failed);
}

TEST_F(VerifiedPasteSubmissionTest, RevokedOrMovedOnPipelineCancelsEvenAVerifiedPaste)
{
    const auto revoked = make();
    // Revoking before finish() is enough: the later verified paste cannot bring the submission
    // back.
    revoked->revoke();
    EXPECT_EQ(waitForTask(revoked->finish(PasteDeliveryOutcome::pasted())).outcome, Outcome::cancelled);

    cancelled = true;
    EXPECT_EQ(waitForTask(make()->finish(PasteDeliveryOutcome::pasted())).outcome, Outcome::cancelled);

    // A recording started while the field was being read.
    cancelled = false;
    // The flag is still false when finish() begins and turns true during the field read, so the
    // submission has to ask again after that read. A single check at the start would post the key.
    duringFieldRead = [this] { cancelled = true; };
    EXPECT_EQ(waitForTask(make()->finish(PasteDeliveryOutcome::pasted())).outcome, Outcome::cancelled);
    EXPECT_TRUE(postedKeys.isEmpty());
}

TEST_F(VerifiedPasteSubmissionTest, FirstAnswerStands)
{
    const auto submission = make();
    const RecordingSubmission first
        = waitForTask(submission->finish(PasteDeliveryOutcome::deliveredUnverified(PasteDeliveryUnverifiedReason::emptyPayload())));
    EXPECT_EQ(first.outcome, Outcome::skippedUnverified);
    // The same submission now gets a verified paste, yet it returns the stored skip and posts
    // nothing. Evaluating again here could press the key after a caller was already told it was
    // skipped.
    EXPECT_EQ(waitForTask(submission->finish(PasteDeliveryOutcome::pasted())), first);
    EXPECT_EQ(submission->result(), first);
    EXPECT_TRUE(postedKeys.isEmpty());
}

TEST_F(VerifiedPasteSubmissionTest, CallMadeFromInsideACallbackFindsTheSubmissionDecidedAsCancelled)
{
    const auto submission = make();
    std::optional<RecordingSubmission> inner;
    // The inner call arrives while the outer one is waiting for the field. It must return at once
    // with cancelled, since a second run could read the field again, re-enter this hook and post a
    // second key.
    duringFieldRead = [&] { inner = waitForTask(submission->finish(PasteDeliveryOutcome::pasted())); };
    // The provisional cancelled answer seen by the inner call does not stick: the outer call goes
    // on and its keyPosted is the result.
    EXPECT_EQ(waitForTask(submission->finish(PasteDeliveryOutcome::pasted())).outcome, Outcome::keyPosted);
    EXPECT_EQ(inner, (RecordingSubmission { RecordingSubmitKey::enter, Outcome::cancelled }));
    EXPECT_EQ(postedKeys.size(), 1);
}

struct FieldCase {
    const char *name;
    // Empty when no confirming read took place. When present it may still hold a failure, and both
    // cases give unverified because there is nothing to compare with.
    std::optional<FocusedTextRead> confirming;
    FocusedTextRead current;
    FieldReadiness readiness;
};

void PrintTo(const FieldCase &testCase, std::ostream *out)
{
    *out << testCase.name;
}

std::vector<FieldCase> fieldCases()
{
    // Both snapshots have the same text and differ only in the selection, so the rows pairing them
    // show that a selection appearing or vanishing counts as a change.
    const FocusedTextSnapshot pasted { QStringLiteral("Hello world"), std::nullopt };
    const FocusedTextSnapshot selected { QStringLiteral("Hello world"), QStringLiteral("world") };
    return {
        { "unchanged", pasted, pasted, FieldReadiness::ready },
        { "sameSelection", selected, selected, FieldReadiness::ready },
        { "neverConfirmed", std::nullopt, pasted, FieldReadiness::unverified },
        { "confirmedReadUnreadable", FocusedTextRead(FocusedTextReadFailure::valueUnreadable), pasted,
            FieldReadiness::unverified },
        { "otherElementFocused", pasted, FocusedTextReadFailure::elementChanged, FieldReadiness::changed },
        { "unreadableNow", pasted, FocusedTextReadFailure::valueTooLarge, FieldReadiness::unverified },
        { "userTyped", pasted, FocusedTextSnapshot { QStringLiteral("Hello world!"), std::nullopt },
            FieldReadiness::changed },
        { "selectionAppeared", pasted, selected, FieldReadiness::changed },
        { "selectionGone", selected, pasted, FieldReadiness::changed },
    };
}

// A successful current read that differs, or a different focused element, gives changed; a read
// that failed on either side for lack of a usable value gives unverified.
class FieldReadinessTable : public testing::TestWithParam<FieldCase> { };

TEST_P(FieldReadinessTable, ComparesWithTheConfirmingRead)
{
    EXPECT_EQ(fieldReadiness(GetParam().confirming, GetParam().current), GetParam().readiness);
}

INSTANTIATE_TEST_SUITE_P(VerifiedPasteSubmission, FieldReadinessTable, testing::ValuesIn(fieldCases()),
    [](const auto &info) { return std::string(info.param.name); });

class SubmitKeystrokeTest : public testing::Test {
protected:
    // Together with the member defaults, this makes a post succeed, so a test needs to alter only
    // the condition it is about.
    SubmitKeystrokeTest() { screenLock.current = { ScreenLockState::Kind::unlocked, std::nullopt }; }

    bool post(RecordingSubmitKey key)
    {
        // The target is asked through a callback, so the value of targetReady counts at the moment
        // post() checks it, not when the call is made.
        return waitForTask(keystroke.post(key, kTargetPid, [this] { return targetReady; }));
    }

    static constexpr qint32 kTargetPid = 4200;
    FakeScreenLock screenLock;
    PasswordFieldAnswer passwordField = PasswordFieldAnswer::notPassword;
    SecureInputProbe probe { screenLock, [this](qint32) { return readyTask(passwordField); },
        [](qint32) { return std::nullopt; } };
    FakeModifierState modifiers;
    FakeKeystrokePoster poster;
    bool targetReady = true;
    // Members are initialised in declaration order, so this must stay below the probe, modifiers
    // and poster it is built from, and the probe below the screen lock.
    SubmitKeystroke keystroke { probe, modifiers, poster };
};

TEST_F(SubmitKeystrokeTest, EnterIsReturnAndCommandEnterIsControlReturn)
{
    EXPECT_TRUE(post(RecordingSubmitKey::enter));
    EXPECT_TRUE(post(RecordingSubmitKey::commandEnter));
    // One entry per Return posted: false for the plain one, true for the one with Control held.
    EXPECT_EQ(poster.returns, (QList<bool> { false, true }));
}

TEST_F(SubmitKeystrokeTest, LastChecksBeforeTypingRefuseWithNothingTyped)
{
    // Each condition is put back before the next is broken, so a refusal is not left over from an
    // earlier step. For example, targetReady is true again before Shift is held.
    targetReady = false;
    EXPECT_FALSE(post(RecordingSubmitKey::enter));
    targetReady = true;
    modifiers.held = Modifiers(Modifier::shift);
    EXPECT_FALSE(post(RecordingSubmitKey::enter));
    modifiers.held = Modifiers();
    passwordField = PasswordFieldAnswer::password;
    EXPECT_FALSE(post(RecordingSubmitKey::enter));
    // A field that gives no answer is treated like a password field: the key is refused.
    passwordField = PasswordFieldAnswer::unanswered;
    EXPECT_FALSE(post(RecordingSubmitKey::enter)) << "the field did not tell";
    passwordField = PasswordFieldAnswer::offTheBus;
    // Replaces the unlocked state set by the constructor with a default one, combined with an
    // offTheBus answer from the field.
    screenLock.current = {};
    EXPECT_FALSE(post(RecordingSubmitKey::enter)) << "secure input unknown";
    // Checked once at the end, this covers all five refusals above.
    EXPECT_TRUE(poster.returns.isEmpty());
}

TEST_F(SubmitKeystrokeTest, KeyEventsThatCannotBeMadeFail)
{
    // All the checks pass here, so the false result comes from the poster itself and must reach
    // the caller.
    poster.succeeds = false;
    EXPECT_FALSE(post(RecordingSubmitKey::enter));
}

}
