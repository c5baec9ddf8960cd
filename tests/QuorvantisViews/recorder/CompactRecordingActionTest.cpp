// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecorderSessionFixture.h"

#include <QuorvantisViews/recorder/CompactRecordingAction.h>

namespace CompactRecordingActionTest {
using Action = CompactRecordingAction;
using Menu = CompactRecordingMenuActions;

// The flag for an account transition takes away only the offer to start: ready with the flag set
// gives an empty menu, while recording with the flag set still offers stop and pause, so a running
// capture can be ended at that time.
TEST(CompactRecordingActionMenuTest, OffersWhatThePhaseAllows)
{
    const struct {
        RecordingPhase phase;
        bool transitioning;
        // An expected menu names only the slots that should be filled. A slot left out keeps its
        // default and is compared too, so `{ .record = Action::start }` also requires that no
        // pause entry is offered.
        Menu expected;
    } cases[] = {
        { RecordingPhase::ready, false, { .record = Action::start } },
        { RecordingPhase::failed, false, { .record = Action::start } },
        { RecordingPhase::ready, true, {} },
        { RecordingPhase::failed, true, {} },
        { RecordingPhase::starting, false, {} },
        { RecordingPhase::finalizing, false, {} },
        { RecordingPhase::recording, false, { .record = Action::stop, .pause = Action::pause } },
        { RecordingPhase::recording, true, { .record = Action::stop, .pause = Action::pause } },
        { RecordingPhase::paused, false, { .record = Action::stop, .pause = Action::resume } },
    };
    for (const auto &entry : cases)
        EXPECT_EQ(Action::menuActions(entry.phase, entry.transitioning), entry.expected)
            << toString(entry.phase).toStdString() << " transitioning " << entry.transitioning;

    // Menu titles are worded apart from the names of the bar's buttons: the menu says "Stop
    // Recording", the button "Stop recording". A change to one does not carry over to the other.
    EXPECT_EQ(Action(Action::start).menuTitle(), QStringLiteral("Start Recording"));
    EXPECT_EQ(Action(Action::pause).menuTitle(), QStringLiteral("Pause"));
    EXPECT_EQ(Action(Action::resume).menuTitle(), QStringLiteral("Resume"));
    EXPECT_EQ(Action(Action::stop).menuTitle(), QStringLiteral("Stop Recording"));
}

using CompactRecordingActionTest = RecorderSessionFixture;

// `perform` returns true here because it opened the settings instead of starting. The other tests
// in this suite get false, whether the action reached the session or did nothing.
TEST_F(CompactRecordingActionTest, StartInLocalModeWithoutAModelOpensTheTranscriptionSettingsInstead)
{
    makeSession({ .mode = TranscriptionMode::local, .localModelPath = {} });
    session->setCompact(true);
    // Forgets the changes recorded during the setup, so that the list compared below holds just
    // what `perform` caused: one change, to false.
    compactChanges.clear();

    EXPECT_TRUE(Action(Action::start).perform(*session));
    EXPECT_FALSE(session->isCompact());
    EXPECT_EQ(compactChanges, QList<bool> { false });
    EXPECT_EQ(session->page(), ProductPage::settings);
    EXPECT_EQ(session->settingsPage(), SettingsPage::transcription);
    // The jump says why.
    EXPECT_EQ(session->errorMessage(), kSpeechModelNeeded);
    // Driver calls arrive asynchronously, so a count of zero means something only after the
    // pending work has run.
    EXPECT_TRUE(drain());
    EXPECT_EQ(callsOf(Member::start), 0);
}

// The rows fix the order of the checks: without an account, the missing model is not reached and
// an account is requested instead, and a preview session starts even in local mode without a
// model.
TEST_F(CompactRecordingActionTest, StartReachesTheSessionOtherwise)
{
    const struct {
        const char *name;
        Setup setup;
        int driverStarts;
        int accountRequests;
    } cases[] = {
        { "hosted", { .mode = TranscriptionMode::hosted, .localModelPath = {} }, 1, 0 },
        { "local with a model", { .mode = TranscriptionMode::local }, 1, 0 },
        { "preview, local without a model", { .isPreview = true, .mode = TranscriptionMode::local, .localModelPath = {} }, 1, 0 },
        { "without an account", { .signedIn = false, .mode = TranscriptionMode::local, .localModelPath = {} }, 0, 1 },
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.name);
        // Each row gets its own driver, because the count of start calls is compared with 1 and
        // must not include the rows before it.
        driver = std::make_shared<FakeSessionDriver>();
        accountRequests = 0;
        makeSession(entry.setup);
        // False in the account row as well: asking for an account does not count as the jump to
        // the settings.
        EXPECT_FALSE(Action(Action::start).perform(*session));
        EXPECT_EQ(session->page(), ProductPage::recorder);
        EXPECT_EQ(accountRequests, entry.accountRequests);
        if (entry.driverStarts)
            EXPECT_TRUE(settle([&] { return callsOf(Member::start) == 1; }));
        else
            EXPECT_EQ(callsOf(Member::start), 0);
    }
}

// In the refused rows the member counted is the one a wrong action would reach. Pause while paused
// watches `resume`, so an action that merely toggled between the two would be caught.
TEST_F(CompactRecordingActionTest, ActsOnlyInThePhaseItBelongsTo)
{
    // One session serves all rows and its driver keeps counting, which is why each row compares
    // against the count taken just before it acts.
    makeSession({});
    const struct {
        Action action;
        RecordingPhase phase;
        Member member;
        bool acts;
    } cases[] = {
        { Action::pause, RecordingPhase::recording, Member::pause, true },
        { Action::pause, RecordingPhase::paused, Member::resume, false },
        { Action::resume, RecordingPhase::paused, Member::resume, true },
        { Action::resume, RecordingPhase::recording, Member::pause, false },
        { Action::stop, RecordingPhase::recording, Member::stop, true },
        { Action::stop, RecordingPhase::paused, Member::stop, true },
        { Action::stop, RecordingPhase::ready, Member::stop, false },
        { Action::stop, RecordingPhase::finalizing, Member::stop, false },
        { Action::start, RecordingPhase::recording, Member::start, false },
        { Action::start, RecordingPhase::finalizing, Member::start, false },
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(testing::Message() << int(entry.action.value()) << " in " << toString(entry.phase).toStdString());
        publish(SessionSnapshot { .phase = entry.phase });
        const qsizetype before = callsOf(entry.member);
        EXPECT_FALSE(entry.action.perform(*session));
        if (entry.acts)
            EXPECT_TRUE(settle([&] { return callsOf(entry.member) == before + 1; }));
        else {
            // Lets a call that was wrongly queued arrive before the count is checked for no
            // change.
            EXPECT_TRUE(drain());
            EXPECT_EQ(callsOf(entry.member), before);
        }
    }
}

TEST_F(CompactRecordingActionTest, StartDoesNothingDuringAnAccountTransition)
{
    // Local mode without a model would normally jump to the settings. Using that setup shows that
    // the transition is checked first: the page stays on the recorder and no error is set.
    makeSession({ .mode = TranscriptionMode::local, .localModelPath = {} });
    session->setIsAccountTransitioning(true);
    EXPECT_FALSE(Action(Action::start).perform(*session));
    EXPECT_EQ(session->page(), ProductPage::recorder);
    EXPECT_TRUE(session->errorMessage() == std::nullopt);
}
}
