// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisProduct/model/ProductPage.h>
#include <QuorvantisProduct/model/TranscriptionRetryError.h>
#include <QuorvantisViews/controls/BorderlessMenuButton.h>
#include <QuorvantisViews/controls/ProductLinkButton.h>
#include <QuorvantisViews/controls/ProductPlainButton.h>
#include <QuorvantisViews/transcript/HostedLimitNotice.h>
#include <QuorvantisViews/transcript/PlayPauseButton.h>
#include <QuorvantisViews/transcript/SegmentText.h>
#include <QuorvantisViews/transcript/TranscriptFooter.h>
#include <QuorvantisViews/transcript/TranscriptPage.h>
#include <QuorvantisViews/transcript/TranscriptPlaybackCard.h>
#include <QuorvantisViews/transcript/TranscriptRetryBlock.h>
#include <QuorvantisViews/transcript/TranscriptSegmentList.h>
#include <QuorvantisViews/transcript/TranscriptSegmentRow.h>

#include <tests/QuorvantisViews/DeterministicViewFixture.h>
#include <tests/support/ReadyTask.h>
#include <tests/support/views/SessionScenario.h>

#include <QApplication>
#include <QMenu>
#include <QPushButton>

namespace TranscriptPageTest {
using Member = FakeSessionDriver::Member;

// Drives a transcript page through its real controls against a session with a fake driver. A test
// calls open() to build the scenario, shows a page on its session, clicks or changes session
// state, and uses settle() to run pending work until a condition holds. Checks made without
// settle() rely on an effect that is immediate. The page refers to the session owned by the
// scenario, so it has to be destroyed first; local pages are, because the scenario is a fixture
// member.
class TranscriptPageTest : public DeterministicViewFixture {
protected:
    // Replaces the scenario and with it the session. A page still showing the earlier session has
    // to be reset before a second call in the same test.
    void open(const QString &state)
    {
        scenario = std::make_unique<SessionScenario>(state);
    }

    ProductSession &session() { return scenario->session(); }

    // An unknown identifier records a failure and returns an empty item, so the test goes on to
    // its own checks instead of ending here.
    RecordingItem recording(const QString &id)
    {
        for (const RecordingItem &item : session().recordings()) {
            if (item.id == id)
                return item;
        }
        ADD_FAILURE() << "no recording " << id.toStdString();
        return {};
    }

    // The page is really shown, because isVisible() on its children is false while the page is
    // hidden. The fixed size also bounds how many segment rows fit into view. The caller owns the
    // page.
    std::unique_ptr<TranscriptPage> showPage(const RecordingItem &item)
    {
        auto page = std::make_unique<TranscriptPage>(session(), item, scenario->viewContext(desktop));
        page->resize(720, 640);
        page->show();
        return page;
    }

    // Runs the session's work and the page's refresh until `reached` holds.
    void settle(const std::function<bool()> &reached) { ASSERT_TRUE(scenario->advanceUntil(reached)); }

    // A player the test can look into for every playback the session loads.
    std::shared_ptr<FakeAudioPlayer> &playerFor(const RecordingItem &item)
    {
        scenario->driver().answer(Member::playbackURL).playbackURL = item.audioURL;
        // The session calls this when it loads a playback. The duration is copied, so the item may
        // go away earlier, and `player` is replaced on each load. The reference returned below is
        // to that member, which stays null until the first load.
        session().makeAudioPlayer = [this, duration = item.duration](const QUrl &) {
            player = std::make_shared<FakeAudioPlayer>(duration);
            return readyTask<std::shared_ptr<ProductAudioPlayer>>(player);
        };
        return player;
    }

    std::unique_ptr<SessionScenario> scenario;
    // Shared with the session, so a test can read the rate of the very player that the session
    // controls.
    std::shared_ptr<FakeAudioPlayer> player;
};

TEST_F(TranscriptPageTest, TimestampsPlayFromTheirSegmentAndFollowTheSwitch)
{
    open(QStringLiteral("transcript"));
    auto page = showPage(recording(SessionScenario::kPlayedRecording));
    // The lines below index the list, so a wrong row count has to end the test here.
    ASSERT_EQ(page->segmentRows().size(), 3);
    ProductPlainButton *second = page->segmentRows()[1]->timestampButton();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->text(), QStringLiteral("00:05"));
    EXPECT_EQ(second->accessibleName(), QStringLiteral("Play from 00:05"));
    EXPECT_TRUE(second->isEnabled());
    EXPECT_TRUE(page->segmentRows()[1]->textLabel().plainText().startsWith(QStringLiteral("The importer")));

    second->click();
    // The assertion inside settle() leaves just that helper when it fails, so the checks after it
    // still run and may report follow-on failures.
    settle([&] { return session().isPlaying(); });
    // The label shows 00:05, but playback starts from the segment's stored 5.4 seconds; taking the
    // time from the label would lose the fraction.
    EXPECT_DOUBLE_EQ(session().playbackTime(), 5.4);
    EXPECT_EQ(page->playbackCard().playButton().accessibleName(), QStringLiteral("Pause playback"));

    session().setShowsTranscriptTimestamps(false);
    // value(0) gives null for an empty list, so the condition can be asked while the rows are
    // being replaced.
    settle([&] { return page->segmentRows().value(0) && !page->segmentRows()[0]->timestampButton(); });
    // Switching timestamps off removes the buttons, not the rows with their text.
    EXPECT_EQ(page->segmentRows().size(), 3);
}

TEST_F(TranscriptPageTest, TimestampsAreDisabledWhilePlaybackCannotBeRequested)
{
    open(QStringLiteral("library"));
    // Set here so that the buttons exist whatever the scenario's own setting is.
    session().setShowsTranscriptTimestamps(true);
    // Its file is not on this machine, and the driver plays nothing remote.
    const RecordingItem item = recording(QStringLiteral("recording-9"));
    auto page = showPage(item);
    // Once the session has looked for the file, off the main thread.
    settle([&] { return !page->playbackCard().playButton().isEnabled(); });
    ASSERT_FALSE(page->segmentRows().isEmpty());
    // A timestamp that can't be played stays in place but disabled, unlike with the switch off,
    // where there is no button.
    ASSERT_NE(page->segmentRows()[0]->timestampButton(), nullptr);
    EXPECT_FALSE(page->segmentRows()[0]->timestampButton()->isEnabled());
    EXPECT_FALSE(page->playbackCard().playButton().isEnabled());
}

TEST_F(TranscriptPageTest, PlayPausesAndADownloadIsCancelledByASecondPress)
{
    open(QStringLiteral("transcript"));
    auto page = showPage(recording(SessionScenario::kPlayedRecording));
    // The reference is into the page, so it must not be used after page.reset() below.
    PlayPauseButton &play = page->playbackCard().playButton();
    EXPECT_EQ(play.accessibleName(), QStringLiteral("Play recording"));
    play.click();
    settle([&] { return session().isPlaying(); });
    EXPECT_EQ(play.accessibleName(), QStringLiteral("Pause playback"));
    EXPECT_EQ(play.symbol(), QStringLiteral("pause.fill"));
    play.click();
    settle([&] { return !session().isPlaying(); });
    EXPECT_EQ(play.symbol(), QStringLiteral("play.fill"));

    // A recording whose audio the driver fetches.
    page.reset();
    open(QStringLiteral("library"));
    // The driver may now supply audio that is not on this machine, and its answer is held back.
    // Without the hold the download could end before the test sees the downloading state or
    // presses again.
    scenario->driver().remotePlayback = true;
    scenario->driver().answer(Member::playbackURL).holds = true;
    RecordingItem remote = recording(QStringLiteral("recording-9"));
    // With no local address the card offers a download straight away.
    remote.audioURL.reset();
    auto remotePage = showPage(remote);
    EXPECT_EQ(remotePage->playbackCard().middle(), TranscriptPlayback::Middle::downloadHint);
    remotePage->playbackCard().playButton().click();
    // Waits until the request has reached the driver; before that there is no driver call whose
    // cancellation could be checked.
    settle([&] { return scenario->driver().heldCalls(Member::playbackURL) == 1; });
    EXPECT_EQ(remotePage->playbackCard().middle(), TranscriptPlayback::Middle::downloading);
    // The same button now cancels, because a download for this recording is under way.
    remotePage->playbackCard().playButton().click();
    settle([&] { return !session().playbackLoadingID(); });
    // The end of loading in the session alone would not show this: the cancellation has to arrive
    // at the call the driver is still holding.
    EXPECT_TRUE(scenario->driver().callsOf(Member::playbackURL).front().cancellation.isCancelled());
    EXPECT_EQ(remotePage->playbackCard().middle(), TranscriptPlayback::Middle::downloadHint);
}

TEST_F(TranscriptPageTest, TheSpeedMenuSetsThePublishedRateAndTheLoadedPlayers)
{
    open(QStringLiteral("library"));
    const RecordingItem item = recording(QStringLiteral("recording-9"));
    auto page = showPage(item);
    TranscriptPlaybackCard &card = page->playbackCard();
    EXPECT_EQ(card.speedButton().accessibleName(), QStringLiteral("Playback speed"));
    const QList<QAction *> speeds = card.speedMenu().actions();
    QStringList titles;
    for (const QAction *speed : speeds)
        titles.append(speed->text());
    // The order matters below, where speeds are picked by index: 2 is 1.25 and 4 is 2.
    EXPECT_EQ(titles, (QStringList { "0.75\u00D7", "1\u00D7", "1.25\u00D7", "1.5\u00D7", "2\u00D7" }));

    // No player yet: only the published rate, which the next playback starts at.
    speeds[2]->trigger();
    EXPECT_EQ(session().playbackRate(), 1.25F);
    // Installed after the first speed change, so that change meets no player, but before
    // togglePlayback(), which makes the session ask for one.
    playerFor(item);
    session().togglePlayback(item);
    settle([&] { return session().isPlaying(); });
    // 1.25 and 2 have exact float values, so plain equality is enough here.
    EXPECT_EQ(player->rate(), 1.25F);
    EXPECT_EQ(card.speedButton().findChild<QLabel *>()->text(), QStringLiteral("1.25\u00D7"));

    // With a player it changes at once.
    speeds[4]->trigger();
    EXPECT_EQ(player->rate(), 2.0F);
    EXPECT_EQ(session().playbackRate(), 2.0F);
}

TEST_F(TranscriptPageTest, RetryReachesTheDriverAndCancelRetryCancelsIt)
{
    open(QStringLiteral("library"));
    // Holding the answer keeps the retry running, which gives time to look at the progress row and
    // to cancel.
    scenario->driver().answer(Member::retryTranscription).holds = true;
    auto page = showPage(recording(QStringLiteral("recording-3")));
    TranscriptRetryBlock &retry = page->retryBlock();
    ASSERT_TRUE(retry.retryButton().isVisible());
    ASSERT_TRUE(retry.retryButton().isEnabled());
    EXPECT_FALSE(retry.progressRow().isVisible());

    retry.retryButton().click();
    settle([&] { return scenario->driver().heldCalls(Member::retryTranscription) == 1; });
    EXPECT_TRUE(retry.progressRow().isVisible());
    // The progress row takes the place of the retry button, so a second retry can't be started
    // from the page once it has refreshed.
    EXPECT_FALSE(retry.retryButton().isVisible());
    EXPECT_EQ(retry.progressLabel().text(), QStringLiteral("Retrying transcription from saved audio\u2026"));
    ASSERT_TRUE(retry.cancelButton().isEnabled());

    retry.cancelButton().click();
    settle([&] { return session().transcriptionRetry().state == TranscriptionRetryStatus::State::cancelled; });
    EXPECT_TRUE(scenario->driver().callsOf(Member::retryTranscription).front().cancellation.isCancelled());
    EXPECT_EQ(retry.outcomeLabel().text(), QStringLiteral("Retry cancelled. Your audio and existing text are still saved."));
    // A cancel asked for by the user is told in the block's outcome line and is not reported as a
    // session error.
    EXPECT_EQ(session().errorMessage(), std::nullopt);
}

TEST_F(TranscriptPageTest, ARefusedRetryIsShownAndAStaleCancelIsNot)
{
    open(QStringLiteral("library"));
    scenario->driver().answer(Member::retryTranscription).holds = true;
    auto page = showPage(recording(QStringLiteral("recording-3")));
    TranscriptRetryBlock &retry = page->retryBlock();
    // Pressed twice before the page has caught up: the second is refused as busy.
    retry.retryButton().click();
    // No events run between the two clicks, so the button is still there and the second click
    // reaches the session. The refusal is set during the click, which is why the error is checked
    // before settling.
    retry.retryButton().click();
    EXPECT_EQ(session().errorMessage(), TranscriptionRetryError(TranscriptionRetryError::Kind::busy).description());
    settle([&] { return scenario->driver().heldCalls(Member::retryTranscription) == 1; });
    // The refused press must not reach the driver as a second call.
    EXPECT_EQ(scenario->driver().callsOf(Member::retryTranscription).size(), 1);

    // The retry ends; a press on "Cancel retry" before the page catches up finds it stale.
    session().setErrorMessage(std::nullopt);
    // The busy error was cleared just above, so an error found after the next click could come
    // only from the stale cancel.
    ASSERT_TRUE(retry.cancelButton().isEnabled());
    // Ends the retry in the session while the page still shows its cancel button. The click that
    // follows comes before a refresh and so asks to cancel a retry that is gone.
    session().invalidateTranscriptionRetry();
    retry.cancelButton().click();
    EXPECT_EQ(session().errorMessage(), std::nullopt);
    settle([&] { return retry.outcomeLabel().isVisible(); });
    EXPECT_FALSE(retry.progressRow().isVisible());
    // The driver was told to hold this call, so it is let go before the test ends.
    scenario->driver().release(Member::retryTranscription);
}

TEST_F(TranscriptPageTest, TheLimitNoticeOffersTheAccountOnlyWithTheHookAndNotWhileBusy)
{
    open(QStringLiteral("library"));
    RecordingItem limited = recording(QStringLiteral("recording-9"));
    limited.hostedTranscriptLimit = 0.5;
    auto page = showPage(limited);
    ASSERT_TRUE(page->limitNotice().isVisible());
    EXPECT_TRUE(page->limitNotice().explanationLabel().text().startsWith(QStringLiteral("The transcript covers up to 00:00.")));
    // No account hook is set yet, so the explanation stands without a button.
    EXPECT_FALSE(page->limitNotice().accountButton().isVisible());

    int opened = 0;
    // The counter is held by reference, so the hook must not run after this test's body has ended.
    session().manageAccount = [&opened]() -> QCoro::Task<void> {
        ++opened;
        co_return;
    };
    // Assigning the hook is a plain member write. Going through a setter afterwards gives the page
    // a reason to refresh and find it.
    session().setErrorMessage(std::nullopt);
    settle([&] { return page->limitNotice().accountButton().isVisible(); });
    EXPECT_EQ(page->limitNotice().accountButton().accessibleName(), QStringLiteral("Account & billing"));
    ASSERT_TRUE(page->limitNotice().accountButton().isEnabled());
    page->limitNotice().accountButton().click();
    // The hook is a coroutine started from the click, so the count is waited for rather than read
    // at once.
    settle([&] { return opened == 1; });

    limited.hostedTranscriptLimit.reset();
    // Giving the page an item without a limit takes the notice away at once, with no settling in
    // between.
    page->setItem(limited);
    EXPECT_FALSE(page->limitNotice().isVisible());
}

TEST_F(TranscriptPageTest, TheAccountButtonIsDisabledWhileACaptureIsBusy)
{
    open(QStringLiteral("recording"));
    // Set before the page is built, so the button is there from the start and needs no refresh.
    session().manageAccount = []() -> QCoro::Task<void> { co_return; };
    // Made by hand and not part of the session's recordings: the page shows the item it is given.
    RecordingItem limited;
    limited.id = QStringLiteral("limited");
    limited.hostedTranscriptLimit = 30;
    auto page = showPage(limited);
    ASSERT_TRUE(page->limitNotice().accountButton().isVisible());
    EXPECT_FALSE(page->limitNotice().accountButton().isEnabled());
}

TEST_F(TranscriptPageTest, TheFooterLinksToThePasteHistory)
{
    open(QStringLiteral("transcript"));
    auto page = showPage(recording(SessionScenario::kPlayedRecording));
    ASSERT_TRUE(page->receipt());
    // The footer has to pick the newest paste of this recording, by the same rule as
    // latestReceipt().
    EXPECT_EQ(page->receipt()->id, QStringLiteral("paste-1-newer"));
    TranscriptFooter &footer = page->footer();
    EXPECT_EQ(footer.saveLabel().text(), QStringLiteral("Saved"));
    EXPECT_EQ(footer.pasteLabel().text(), QStringLiteral("Pasted into Notes"));
    EXPECT_FALSE(footer.pasteLabel().toolTip().isEmpty());
    ASSERT_TRUE(footer.historyButton().isVisible());
    footer.historyButton().click();
    // The click changes the session's page directly, so no settling is needed.
    EXPECT_EQ(session().page(), ProductPage(ProductPage::history));

    // No paste of this recording: the footer ends after the save state.
    auto other = showPage(recording(QStringLiteral("recording-2")));
    EXPECT_FALSE(other->footer().historyButton().isVisible());
    EXPECT_FALSE(other->footer().pasteLabel().isVisible());
}

// A dictation saved as one segment of a megabyte opens with rows for what the view shows alone,
// each a chunk of the text of about two thousand characters, the first with the segment's
// timestamp; in order, the chunks are the text.
TEST_F(TranscriptPageTest, ASegmentOfAMegabyteShowsAChunkAtATime)
{
    open(QStringLiteral("transcript"));
    session().setShowsTranscriptTimestamps(true);
    RecordingItem item = recording(SessionScenario::kPlayedRecording);
    const QString sentence = QStringLiteral("And one more sentence of a very long dictation. ");
    // The sentence has 48 characters, and 1048576 / 48 rounds down to 21845 repeats, or 1048560
    // characters. A whole number of repeats means that the text ends with a full sentence.
    item.segments = {TranscriptSegment{.id = QUuid::createUuid(), .start = 0, .text = sentence.repeated(1048576 / sentence.size())}};
    auto page = showPage(item);
    settle([&] { return !page->segmentRows().isEmpty(); });

    const QList<TranscriptSegmentRow *> rows = page->segmentRows();
    ASSERT_GE(rows.size(), 2);
    // Chunks of about two thousand characters would make over five hundred rows for the whole
    // text, so a count below 12 shows that the rest is not laid out.
    EXPECT_LT(rows.size(), 12);
    ASSERT_NE(rows[0]->timestampButton(), nullptr);
    // The second chunk continues the same segment, so it has no start time of its own to offer.
    EXPECT_EQ(rows[1]->timestampButton(), nullptr);
    QString shown;
    for (TranscriptSegmentRow *row : rows) {
        const QString chunk = row->textLabel().plainText();
        EXPECT_LE(chunk.size(), TranscriptSegmentList::longestChunk + 1);
        // The sentence ends with a space, so that space has to stay with the chunk before the cut
        // and not open the next one.
        EXPECT_TRUE(chunk.endsWith(sentence)) << "cut at a sentence's end";
        shown += chunk;
    }
    // The rows cover just the beginning of the text, hence a prefix check. A character lost or
    // doubled at a cut would shift what follows and break the match.
    EXPECT_TRUE(item.segments[0].text.startsWith(shown));
    // The text of the second chunk lines up with the first's, beside the timestamp's column.
    EXPECT_EQ(rows[1]->textLabel().mapTo(page.get(), QPoint()).x(), rows[0]->textLabel().mapTo(page.get(), QPoint()).x());
}
}
