// SPDX-License-Identifier: GPL-3.0-or-later
#include <tests/support/FakeAudioPlayer.h>
#include <tests/support/ReadyTask.h>
#include "SessionTestSupport.h"

#include <QuorvantisProduct/model/ProductError.h>

#include <QuorvantisFoundation/SharedTask.h>

#include <tests/support/EventLoop.h>

#include <QFile>
#include <QPromise>

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {
using Member = FakeSessionDriver::Member;

// A session whose driver hands out one audio file and whose players are fakes of the given length.
struct PlaybackFixture : SessionFixture {
    // The default of 5 is the audio length that the seek and start-time tests clamp against. The
    // lambdas capture `this`, so a fixture has to stay where it was built.
    explicit PlaybackFixture(double duration = 5)
    {
        driver->answer(Member::playbackURL).playbackURL = audio;
        // Replaced before any toggle, so no load in these tests reaches a real audio device.
        // `duration` is captured by value because the constructor's parameter is gone by the time
        // a load calls this.
        session->makeAudioPlayer = [this, duration](const QUrl &) {
            players.append(std::make_shared<FakeAudioPlayer>(duration));
            return readyTask<std::shared_ptr<ProductAudioPlayer>>(players.last());
        };
        QObject::connect(session.get(), &ProductSession::changed, [this] { ++announced; });
    }

    // Toggles `recording` and waits for its load to end.
    void toggleAndLoad(const RecordingItem &recording, std::optional<double> startAt = std::nullopt)
    {
        session->togglePlayback(recording, startAt);
        // Both conditions are needed: calling a load off clears the loading ID at once, while its
        // background work may still be winding down. A load that fails also ends this wait, so the
        // error tests use the same helper.
        EXPECT_TRUE(runUntil([this] { return !session->playbackLoadingID() && session->backgroundWork()->isIdle(); }));
    }

    // The newest player, or null when no load got as far as making one. Tests that cannot be sure
    // of a player assert it before they dereference it.
    std::shared_ptr<FakeAudioPlayer> player() const { return players.isEmpty() ? nullptr : players.last(); }

    const QUrl audio = QUrl::fromLocalFile(u"/recordings/a.wav"_s);
    const RecordingItem first = recordingItem(u"a"_s);
    const RecordingItem second = recordingItem(u"b"_s);
    // One entry per player made, so an empty list proves that a load ended before the player step.
    // Holding the pointers also keeps a replaced player alive for its `stopped` flag to be read.
    QList<std::shared_ptr<FakeAudioPlayer>> players;
    int announced = 0;
};
}

TEST(ProductSessionPlayback, LoadsAndPlaysARecording)
{
    PlaybackFixture fixture;
    fixture.toggleAndLoad(fixture.first);

    ASSERT_TRUE(fixture.player());
    EXPECT_TRUE(fixture.player()->playing);
    EXPECT_TRUE(fixture.player()->rateEnabled);
    EXPECT_EQ(fixture.session->playbackID(), u"a"_s);
    EXPECT_EQ(fixture.session->playbackAudioURL(), fixture.audio);
    EXPECT_EQ(fixture.session->playbackDuration(), 5);
    EXPECT_TRUE(fixture.session->isPlaying());
    EXPECT_TRUE(fixture.session->canSeekPlayback(fixture.first));
    EXPECT_FALSE(fixture.session->canSeekPlayback(fixture.second));
    // The one pending timer is the one that polls the position; it exists only while the recording
    // plays.
    EXPECT_EQ(fixture.scheduler.pendingTimers(), 1U);

    // A toggle of the recording already loaded pauses it instead of loading it again, and the
    // timer goes with it.
    fixture.session->togglePlayback(fixture.first);
    EXPECT_FALSE(fixture.session->isPlaying());
    EXPECT_EQ(fixture.scheduler.pendingTimers(), 0U);
}

TEST(ProductSessionPlayback, ASecondToggleWhileLoadingCancelsTheLoad)
{
    // The load has to end the same way whether the driver gives up when cancelled or delivers its
    // URL regardless.
    for (const bool honoursCancellation : {true, false}) {
        SCOPED_TRACE(honoursCancellation ? "the driver stops" : "the driver answers later");
        PlaybackFixture fixture;
        fixture.driver->answer(Member::playbackURL).holds = true;
        fixture.driver->answer(Member::playbackURL).honoursCancellation = honoursCancellation;

        fixture.session->togglePlayback(fixture.first);
        // Waits until the driver was really asked, so that the second toggle meets a call in
        // flight and not a load that has yet to start.
        ASSERT_TRUE(runUntil([&] { return fixture.driver->heldCalls(Member::playbackURL) == 1; }));
        EXPECT_EQ(fixture.session->playbackLoadingID(), u"a"_s);
        EXPECT_FALSE(fixture.session->backgroundWork()->isIdle());

        fixture.session->togglePlayback(fixture.first);
        EXPECT_EQ(fixture.session->playbackLoadingID(), std::nullopt);
        // The token is cancelled in both rounds; whether the driver acts on it is its own affair.
        EXPECT_TRUE(fixture.driver->calls().last().cancellation.isCancelled());
        // Lets a driver that ignores the cancellation give its late answer. Without this its call
        // would stay held and the work would not become idle.
        fixture.driver->release(Member::playbackURL);

        EXPECT_TRUE(runUntil([&] { return fixture.session->backgroundWork()->isIdle(); }));
        // A URL that arrives after the cancel must not lead to a player, and calling a load off is
        // not reported as an error.
        EXPECT_TRUE(fixture.players.isEmpty());
        EXPECT_EQ(fixture.session->playbackID(), std::nullopt);
        EXPECT_EQ(fixture.session->errorMessage(), std::nullopt);
    }
}

// The player is made once its file was looked at off the main thread, which takes a while: the
// load shows until then, and a player that comes after the user called the load off is dropped
// unplayed.
TEST(ProductSessionPlayback, APlayerMadeAfterItsLoadWasCalledOffIsDropped)
{
    PlaybackFixture fixture;
    QPromise<void> looked;
    // A promise that is started but not finished keeps whoever awaits its future suspended, which
    // stands in for a slow look at the file.
    looked.start();
    bool making = false;
    const auto player = std::make_shared<FakeAudioPlayer>(5);
    // The captures live in the closure and not in the coroutine's frame, and `player` is read
    // after the suspension. The function therefore has to stay stored until the suspended load has
    // ended.
    fixture.session->makeAudioPlayer =
        [&looked, &making, player](const QUrl &) -> QCoro::Task<std::shared_ptr<ProductAudioPlayer>> {
        making = true;
        const SharedTask<void> look(looked.future());
        co_await look;
        co_return player;
    };

    fixture.session->togglePlayback(fixture.first);
    // The flag is set before the coroutine suspends, so from here on the load is known to be
    // waiting inside the factory.
    ASSERT_TRUE(runUntil([&making] { return making; }));
    EXPECT_EQ(fixture.session->playbackLoadingID(), u"a"_s);
    fixture.session->togglePlayback(fixture.first);
    EXPECT_EQ(fixture.session->playbackLoadingID(), std::nullopt);
    // Only now can the factory return its player, to a load that was already called off.
    looked.finish();

    EXPECT_TRUE(runUntil([&] { return fixture.session->backgroundWork()->isIdle(); }));
    // The factory did hand this player over, so a load that failed to check for its cancellation
    // after the wait would have played it.
    EXPECT_FALSE(player->playing);
    EXPECT_EQ(fixture.session->playbackID(), std::nullopt);
    EXPECT_EQ(fixture.session->errorMessage(), std::nullopt);
}

TEST(ProductSessionPlayback, TogglingAFinishedRecordingRestartsItFromTheBeginning)
{
    PlaybackFixture fixture;
    fixture.toggleAndLoad(fixture.first);
    // The reference stays valid because the fixture's list shares ownership of the player.
    FakeAudioPlayer &player = *fixture.player();
    // Not playing with the time at the full duration of 5 is how a recording that ran to its end
    // looks to the session.
    player.playing = false;
    player.time = 5;

    fixture.session->togglePlayback(fixture.first);

    // Resuming at 5 would leave nothing to play, so the toggle first moves the player back to 0.
    EXPECT_EQ(player.time, 0);
    EXPECT_TRUE(player.playing);
    EXPECT_EQ(fixture.session->playbackTime(), 0);
}

TEST(ProductSessionPlayback, AStartTimeIsKeptWithinTheAudio)
{
    // With audio of length 5, a start at 9 becomes 5 and one at -3 becomes 0. NaN and infinity
    // cannot be clamped to a meaningful place, so no position is set at all and the list stays
    // empty.
    const struct {
        double startAt;
        QList<double> positionsSet;
    } cases[] = {
        {2.5, {2.5}},
        {9, {5}},
        {-3, {0}},
        {std::nan(""), {}},
        {INFINITY, {}},
    };
    for (const auto &startCase : cases) {
        SCOPED_TRACE(startCase.startAt);
        PlaybackFixture fixture;
        fixture.toggleAndLoad(fixture.first, startCase.startAt);
        ASSERT_TRUE(fixture.player());
        // Comparing the whole list also catches a position that is set twice, or set first to the
        // raw value and then corrected.
        EXPECT_EQ(fixture.player()->positionsSet, startCase.positionsSet);
        EXPECT_EQ(fixture.session->playbackTime(), fixture.player()->time);
    }
}

TEST(ProductSessionPlayback, SeeksOnlyThePlayingRecordingToAFiniteTime)
{
    PlaybackFixture fixture;
    fixture.toggleAndLoad(fixture.first);
    FakeAudioPlayer &player = *fixture.player();

    // Neither call may reach the player: the first names a recording that is not loaded, the
    // second a time that is not a number.
    fixture.session->seekPlayback(fixture.second, 2);
    fixture.session->seekPlayback(fixture.first, std::nan(""));
    EXPECT_TRUE(player.positionsSet.isEmpty());

    // A finite time past the end is clamped and not refused, so 7 becomes 5.
    fixture.session->seekPlayback(fixture.first, 7);
    EXPECT_EQ(player.time, 5);
    EXPECT_EQ(fixture.session->playbackTime(), 5);

    // With a start time the toggle moves the loaded player and leaves it playing, where a toggle
    // without one would pause it.
    fixture.session->togglePlayback(fixture.first, 1.5);
    EXPECT_EQ(player.time, 1.5);
    EXPECT_TRUE(player.playing);
}

TEST(ProductSessionPlayback, TheTimerPublishesThePositionAndStopsAtTheEnd)
{
    PlaybackFixture fixture;
    fixture.toggleAndLoad(fixture.first);
    FakeAudioPlayer &player = *fixture.player();

    // Moving the fake's clock tells the session nothing; it learns the position when its timer
    // next fires.
    player.time = 1.2;
    fixture.scheduler.advance(150ms);
    EXPECT_EQ(fixture.session->playbackTime(), 1.2);

    // Counted from here, so that announcements made while loading do not matter.
    int announced = fixture.announced;
    fixture.scheduler.advance(150ms);
    EXPECT_EQ(fixture.announced, announced) << "an unchanged position is not published while playing";

    // The player stops by itself at an unchanged 1.2. Were the position alone compared, the
    // session would go on showing it as playing.
    player.playing = false;
    fixture.scheduler.advance(150ms);
    EXPECT_EQ(fixture.scheduler.pendingTimers(), 0U);
    EXPECT_EQ(fixture.announced, announced + 1) << "the end is announced although the position is the same";
    EXPECT_EQ(fixture.session->playbackTime(), 1.2);
}

TEST(ProductSessionPlayback, TheRateAppliesAtOnceAndToTheNextRecording)
{
    PlaybackFixture fixture;
    fixture.toggleAndLoad(fixture.first);
    // 1.5 and 0.75 are exact in binary floating point, which is why the rates can be compared with
    // plain equality.
    fixture.session->changePlaybackRate(1.5F);
    EXPECT_EQ(fixture.player()->playbackRate, 1.5F);

    fixture.toggleAndLoad(fixture.second);
    // Two players in the list prove that the second recording got one of its own; the rate has to
    // be carried over to it, and the first player has to be stopped.
    ASSERT_EQ(fixture.players.size(), 2);
    EXPECT_TRUE(fixture.players.first()->stopped);
    EXPECT_EQ(fixture.players.last()->playbackRate, 1.5F);
    EXPECT_EQ(fixture.session->playbackID(), u"b"_s);
}

TEST(ProductSessionPlayback, StoppingKeepsTheDurationAndRate)
{
    PlaybackFixture fixture;
    fixture.toggleAndLoad(fixture.first);
    fixture.session->changePlaybackRate(0.75F);
    // Moves away from 0, so that the time of 0 after the stop is a real reset.
    fixture.session->seekPlayback(fixture.first, 3);

    fixture.session->stopPlayback();

    EXPECT_TRUE(fixture.player()->stopped);
    EXPECT_EQ(fixture.session->playbackID(), std::nullopt);
    EXPECT_EQ(fixture.session->playbackAudioURL(), std::nullopt);
    EXPECT_EQ(fixture.session->playbackTime(), 0);
    // The duration and the rate outlive the player, while the ID, the URL and the position are
    // cleared.
    EXPECT_EQ(fixture.session->playbackDuration(), 5);
    EXPECT_EQ(fixture.session->playbackRate(), 0.75F);
    EXPECT_FALSE(fixture.session->isPlaying());
    EXPECT_EQ(fixture.scheduler.pendingTimers(), 0U);
}

// The file is looked at off the main thread (its disk may not answer): the question answers what
// the last look found, present before any, and starts another look, whose different answer is
// announced as a change.
TEST(ProductSessionPlayback, PlaybackCanBeRequestedForExistingFilesOrARemoteDriver)
{
    TemporaryHome home;
    const QString path = home.filePath(u"a.wav"_s);
    // The unnamed QFile is destroyed at the end of the statement, which closes it. An empty file
    // is enough because only its existence counts.
    QFile(path).open(QIODevice::WriteOnly);
    PlaybackFixture fixture;
    RecordingItem recording = recordingItem(u"a"_s);
    recording.audioURL = QUrl::fromLocalFile(path);
    int changes = 0;
    QObject::connect(fixture.session.get(), &ProductSession::changed, [&changes] { ++changes; });

    // No look has finished yet, so the file is taken to be present. The question also starts the
    // first look.
    EXPECT_TRUE(fixture.session->canRequestPlayback(recording));
    QFile::remove(path);
    // Asked after the removal: a look that begins after it follows.
    static_cast<void>(fixture.session->canRequestPlayback(recording));
    // The look finds the file gone, which differs from the assumed answer and is announced once.
    ASSERT_TRUE(runUntil([&changes] { return changes == 1; }));
    EXPECT_FALSE(fixture.session->canRequestPlayback(recording));
    QFile(path).open(QIODevice::WriteOnly);
    // This call still answers from the earlier look. It is made for the new look it starts, whose
    // result arrives as the second change.
    static_cast<void>(fixture.session->canRequestPlayback(recording));
    ASSERT_TRUE(runUntil([&changes] { return changes == 2; }));
    EXPECT_TRUE(fixture.session->canRequestPlayback(recording));
    // A URL that is not a local file has nothing on disk to look at, so the answer depends on
    // whether the driver can play remotely.
    recording.audioURL = QUrl(u"https://example.org/a.wav"_s);
    EXPECT_FALSE(fixture.session->canRequestPlayback(recording));
    fixture.driver->remotePlayback = true;
    EXPECT_TRUE(fixture.session->canRequestPlayback(recording));
}

TEST(ProductSessionPlayback, ReportsAudioThatCannotBeObtainedOrPlayed)
{
    PlaybackFixture missing;
    // The driver answers without an error but has no URL to give, which ends the load before a
    // player is made.
    missing.driver->answer(Member::playbackURL).playbackURL.reset();
    missing.toggleAndLoad(missing.first);
    EXPECT_EQ(missing.session->errorMessage(), u"Audio is not available for this recording."_s);
    EXPECT_TRUE(missing.players.isEmpty());

    PlaybackFixture refusedWhileLoading;
    refusedWhileLoading.session->makeAudioPlayer = [&](const QUrl &) {
        auto player = std::make_shared<FakeAudioPlayer>(5);
        // The player is made but refuses to start, so the failure comes at the last step of the
        // load.
        player->playAnswer = false;
        refusedWhileLoading.players.append(player);
        return readyTask<std::shared_ptr<ProductAudioPlayer>>(player);
    };
    refusedWhileLoading.toggleAndLoad(refusedWhileLoading.first);
    EXPECT_EQ(refusedWhileLoading.session->errorMessage(), u"This audio file could not be played."_s);
    // A player that never started is not kept, so the recording is neither current nor seekable.
    EXPECT_EQ(refusedWhileLoading.session->playbackID(), std::nullopt);
    EXPECT_FALSE(refusedWhileLoading.session->canSeekPlayback(refusedWhileLoading.first));

    PlaybackFixture refusedWhenResumed;
    refusedWhenResumed.toggleAndLoad(refusedWhenResumed.first);
    // Pauses first, so that the next toggle is a resume of a loaded player.
    refusedWhenResumed.session->togglePlayback(refusedWhenResumed.first);
    refusedWhenResumed.player()->playAnswer = false;
    refusedWhenResumed.session->togglePlayback(refusedWhenResumed.first);
    EXPECT_EQ(refusedWhenResumed.session->errorMessage(), u"This audio file could not be played."_s);
    EXPECT_TRUE(refusedWhenResumed.session->canSeekPlayback(refusedWhenResumed.first)) << "the player is kept, paused";
    EXPECT_FALSE(refusedWhenResumed.session->isPlaying());
}

// Any error ends a load: the spinner goes, and the user reads the error's sentence or, when it has
// none, that the audio cannot be played.
TEST(ProductSessionPlayback, AnyErrorEndsTheLoad)
{
    const struct {
        const char *name;
        // A null pointer in either of these fields means that side does not fail.
        std::exception_ptr fromDriver;
        std::exception_ptr fromPlayer;
        QString sentence;
    } cases[] = {
        {"a driver error with a sentence", std::make_exception_ptr(ProductError(u"The disk is gone."_s)), {},
         u"The disk is gone."_s},
        {"a driver error without one", std::make_exception_ptr(std::runtime_error("stream closed")), {},
         u"This audio file could not be played."_s},
        {"a player that cannot be made", {}, std::make_exception_ptr(std::runtime_error("no device")),
         u"This audio file could not be played."_s},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        PlaybackFixture fixture;
        fixture.driver->answer(Member::playbackURL).error = row.fromDriver;
        if (row.fromPlayer) {
            fixture.session->makeAudioPlayer = [&row](const QUrl &) -> QCoro::Task<std::shared_ptr<ProductAudioPlayer>> {
                // The co_return after the throw is never reached, but it makes the lambda a
                // coroutine. The exception is therefore stored in the task and met when the load
                // awaits it, not thrown out of the call itself.
                std::rethrow_exception(row.fromPlayer);
                co_return std::shared_ptr<ProductAudioPlayer>();
            };
        }
        fixture.toggleAndLoad(fixture.first);
        EXPECT_EQ(fixture.session->playbackLoadingID(), std::nullopt);
        // Only the ProductError's own text is shown; the texts of the runtime errors, such as
        // "stream closed", give way to the general sentence.
        EXPECT_EQ(fixture.session->errorMessage(), row.sentence);
        EXPECT_EQ(fixture.session->playbackID(), std::nullopt);
    }
}

TEST(ProductSessionPlayback, IgnoresTogglesDuringAnAccountTransition)
{
    PlaybackFixture fixture;
    fixture.session->setIsAccountTransitioning(true);
    fixture.session->togglePlayback(fixture.first);
    EXPECT_EQ(fixture.session->playbackLoadingID(), std::nullopt);
    // The toggle is dropped before the driver is asked, so there is nothing to cancel when the
    // transition ends.
    EXPECT_TRUE(fixture.driver->calls().isEmpty());
}
