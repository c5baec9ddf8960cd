// SPDX-License-Identifier: GPL-3.0-or-later
// The hosted audio coordinator's playback downloads and the removal of a recording.
#include "HostedAudioCoordinatorFixture.h"

#include <QuorvantisCloudIntegration/audio/CanonicalCloudWAV.h>
#include <QuorvantisFoundation/SecureFiles.h>

#include <QFileInfo>

namespace hosted_audio_playback_test {

// Covers what playback and removal do to downloads, the cache folder and the queue. The double is
// filled with audio before each test; a playback then runs to its end, or is stalled at the double
// so that a cancellation has something in flight to hit. Identifiers are passed in upper and lower
// case on purpose, because the store and the cached copies use the lower-case form.
class HostedAudioPlaybackTest : public HostedAudioCoordinatorFixture {
protected:
    // A stored canonical WAV for each recording.
    void SetUp() override
    {
        // The header is built for 4800 bytes and 4800 bytes follow it, so header and content
        // agree.
        for (const char *id : {lowerId, otherId})
            hosted.audio.store(QLatin1String(id), CanonicalCloudWAV::header(4800) + QByteArray(4800, '\x11'));
    }

    SharedTask<QUrl> playback(const QString &id, CancellationToken cancellation = {})
    {
        return SharedTask<QUrl>(coordinator->playbackURL(id, std::move(cancellation)));
    }

    // A playback of `id` whose download waits at the double until `gate` opens.
    SharedTask<QUrl> stalledPlayback(const QString &id, const std::shared_ptr<HttpGate> &gate, CancellationToken cancellation = {})
    {
        hosted.server().fault("GET", audioPath(id), HttpFaults::stall(gate));
        // Counted before the playback starts, so that an earlier GET for the same recording is not
        // taken for this one.
        const qsizetype before = hosted.server().count("GET", audioPath(id));
        SharedTask<QUrl> task = playback(id, std::move(cancellation));
        // Returns only once the request has reached the double, so a cancellation by the caller
        // meets a running download.
        EXPECT_TRUE(runUntil([&] { return hosted.server().count("GET", audioPath(id)) == before + 1; }));
        return task;
    }

    static bool endsCancelled(const SharedTask<QUrl> &task)
    {
        // False for a playback that gave a value and for one that failed with another error.
        return cloudOutcomeOf(task).errorAs<CancellationError>().has_value();
    }
};

TEST_F(HostedAudioPlaybackTest, PlaybackGivesTheVerifiedCachedCopyWhileHoldingATicket)
{
    const SharedTask<QUrl> task = playback(QLatin1String(upperId));
    // The ticket is held as soon as the call returns, before the event loop has run.
    EXPECT_FALSE(coordinator->terminationWork()->isIdle());
    const CloudOutcome<QUrl> outcome = cloudOutcomeOf(task);
    ASSERT_TRUE(outcome.value);
    EXPECT_EQ(outcome.value->toLocalFile(), cachedCopy(QLatin1String(upperId)));
    EXPECT_EQ(readCapped(cachedCopy(QLatin1String(upperId)), 10'000), hosted.audio.stored(QLatin1String(lowerId)));
    EXPECT_TRUE(coordinator->terminationWork()->isIdle());
}

TEST_F(HostedAudioPlaybackTest, RemovingARecordingCancelsEveryDownloadAndForgetsItsJobsAndCachedAudio)
{
    // Fills the cache first, so the removal has a copy to delete.
    ASSERT_TRUE(cloudOutcomeOf(playback(QLatin1String(lowerId))).value);
    const QUrl audio = captureAudio(QStringLiteral("a.wav"));
    const HostedAudioJob other{QLatin1String(otherId), captureAudio(QStringLiteral("b.wav"))};
    // The removed recording is queued in both spellings, around a job of another one. Both entries
    // have to go and the one between them has to stay.
    writeQueue({{QLatin1String(upperId), audio}, other, {QLatin1String(lowerId), audio}});
    coordinator = makeCoordinator();

    const auto gate = std::make_shared<HttpGate>();
    // The download belongs to a recording that is not being removed; remove() cancels it all the
    // same.
    const SharedTask<QUrl> download = stalledPlayback(QLatin1String(otherId), gate);
    coordinator->remove(QLatin1String(upperId));
    EXPECT_TRUE(endsCancelled(download));
    ASSERT_TRUE(settleWrites());
    EXPECT_EQ(queueOnDisk(), QList<HostedAudioJob>{other});
    // Removed off the calling thread.
    EXPECT_TRUE(runUntil([&] { return !QFileInfo::exists(cachedCopy(QLatin1String(upperId))); }));
    EXPECT_TRUE(settle());
    gate->open();
}

TEST_F(HostedAudioPlaybackTest, ADownloadInFlightEndsInACancellationWhenTheCoordinatorOrItsCallerCancels)
{
    const auto gate = std::make_shared<HttpGate>();
    const SharedTask<QUrl> cancelledByTheCoordinator = stalledPlayback(QLatin1String(upperId), gate);
    EXPECT_FALSE(coordinator->terminationWork()->isIdle());
    coordinator->cancel();
    EXPECT_TRUE(endsCancelled(cancelledByTheCoordinator));
    // Settles with the gate still shut, so nothing of the cancelled download waits for the
    // double's answer.
    EXPECT_TRUE(settle());

    CancellationSource caller;
    // The same coordinator takes a new playback after cancel(), which ends what is running and
    // does not shut the coordinator down.
    const SharedTask<QUrl> cancelledByTheCaller = stalledPlayback(QLatin1String(otherId), gate, caller.token());
    caller.cancel();
    EXPECT_TRUE(endsCancelled(cancelledByTheCaller));
    EXPECT_TRUE(settle());
    // A cancelled download leaves no file under the name of a cached copy, where a later playback
    // would look.
    EXPECT_FALSE(QFileInfo::exists(cachedCopy(QLatin1String(upperId))));
    EXPECT_FALSE(QFileInfo::exists(cachedCopy(QLatin1String(otherId))));
    gate->open();
}

} // namespace hosted_audio_playback_test
