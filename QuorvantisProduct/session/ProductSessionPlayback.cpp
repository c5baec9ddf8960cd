// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProductSession.h"

#include <QuorvantisProduct/model/ProductError.h>

#include <QuorvantisFoundation/MainThread.h>

#include <cmath>

namespace {
// Plays the audio of one recording at a time and publishes its position and loading state.
// togglePlayback either controls the player already loaded or stops everything and starts a load,
// whose coroutine obtains a URL from the driver, builds a player and hands it to the session. Two
// counters retire outdated work: m_playbackGeneration for loads and m_playbackTickGeneration for
// timer ticks. stopPlayback raises both, so it has to run before a new load captures its
// generation. While a player is playing, a timer publishes its position and stops itself once
// playback ends.
const auto unplayableAudio = QStringLiteral("This audio file could not be played.");

// Gives a work ticket back on every way out of the task that holds it.
struct TicketReturn {
    TicketReturn(std::shared_ptr<ProductWorkTracker> work, QUuid ticket)
        : work(std::move(work))
        , ticket(ticket)
    {
    }

    // A copy would end the same ticket a second time when destroyed.
    TicketReturn(const TicketReturn &) = delete;
    TicketReturn &operator=(const TicketReturn &) = delete;
    ~TicketReturn() { work->end(ticket); }

    std::shared_ptr<ProductWorkTracker> work;
    QUuid ticket;
};

// What a failed load tells the user: the error's own sentence, or that the audio cannot be played.
QString loadFailure(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const UserFacingError &failure) {
        return failure.description();
    } catch (...) {
        return unplayableAudio;
    }
}

// `time` kept within the audio: from 0 to the duration.
double clampedPosition(double time, double duration)
{
    // With a duration of 90, a time of 120 gives 90 and -5 gives 0; a negative duration counts as
    // 0. Callers rule out non-finite times beforehand.
    return std::min(std::max(duration, 0.0), std::max(time, 0.0));
}
}

// One load of a recording's audio: everything the load task needs, held in its frame.
struct ProductSession::PlaybackLoad {
    QPointer<ProductSession> session;
    std::shared_ptr<RecordingSessionDriver> driver;
    std::shared_ptr<ProductWorkTracker> work;
    // Begun before the load is queued and ended by the TicketReturn in loadPlayback.
    QUuid ticket;
    quint64 generation = 0;
    RecordingItem recording;
    std::optional<double> startAt;
    CancellationToken cancellation;
};

// For the loaded recording this seeks, pauses or resumes; for one still loading it cancels the
// load; for any other it replaces what is there.
void ProductSession::togglePlayback(const RecordingItem &recording, std::optional<double> startAt)
{
    if (m_isPreparingToTerminate || m_isAccountTransitioning)
        return;
    if (m_playbackID == recording.id && m_player) {
        // A given start position means play from there, so it never pauses, even when the player
        // is already playing.
        if (startAt) {
            seekPlayback(recording, *startAt);
            playLoadedPlayer();
        } else if (m_player->isPlaying()) {
            m_player->pause();
        } else {
            // A player standing at its end, such as 90 of 90 seconds, starts over from 0.
            if (m_player->duration() <= m_player->currentTime())
                m_player->setCurrentTime(0);
            playLoadedPlayer();
        }
        // Asks the player instead of assuming success, because play() may have refused.
        if (m_player->isPlaying())
            startPlaybackTimer(m_player);
        else
            stopPlaybackTimer();
        // Pausing may leave the time unchanged, so the notification is forced.
        publishPlaybackPosition(*m_player, true);
        return;
    }
    if (m_playbackLoadingID == recording.id) {
        stopPlayback();
        return;
    }
    stopPlayback();
    startPlaybackLoad(recording, startAt);
}

void ProductSession::playLoadedPlayer()
{
    if (!m_player->play())
        setErrorMessage(unplayableAudio);
}

void ProductSession::startPlaybackLoad(const RecordingItem &recording, std::optional<double> startAt)
{
    publish(m_playbackLoadingID, recording.id);
    CancellationSource task;
    PlaybackLoad load {
        .session = this,
        .driver = m_driver,
        .work = m_backgroundWork,
        .ticket = m_backgroundWork->begin(),
        .generation = m_playbackGeneration,
        .recording = recording,
        .startAt = startAt,
        .cancellation = task.token(),
    };
    // Kept so that stopPlayback can cancel the load while it is still waiting.
    m_playbackTask = std::move(task);
    // The load begins on a later turn; its task finishes on its own and catches its errors.
    postToMainThread(this, [load = std::move(load)]() { loadPlayback(load); });
}

QCoro::Task<void> ProductSession::loadPlayback(PlaybackLoad load)
{
    // Comes first so that every exit below gives the ticket back. It holds the tracker itself, so
    // this works even when the session is gone.
    const TicketReturn ticketReturn(load.work, load.ticket);
    // The session is held weakly and can vanish or start another load at each suspension, so this
    // is asked again after each co_await.
    const auto isCurrent = [&load] { return load.session && load.session->m_playbackGeneration == load.generation; };
    try {
        QCoro::Task<QUrl> obtaining = load.driver->playbackURL(load.recording, {}, load.cancellation);
        const QUrl file = co_await std::move(obtaining);
        load.cancellation.throwIfCancelled();
        if (!isCurrent())
            co_return;
        // Held in the frame: the factory's captures must outlive its suspension.
        const AudioPlayerFactory makePlayer = load.session->makeAudioPlayer;
        QCoro::Task<std::shared_ptr<ProductAudioPlayer>> making = makePlayer(file);
        const std::shared_ptr<ProductAudioPlayer> player = co_await std::move(making);
        load.cancellation.throwIfCancelled();
        if (isCurrent()) {
            ProductSession &session = *load.session;
            session.publish(session.m_playbackLoadingID, std::nullopt);
            player->setEnableRate(true);
            player->setRate(session.m_playbackRate);
            // A start position that is not finite is ignored, and the player stays where it is.
            if (load.startAt && std::isfinite(*load.startAt))
                player->setCurrentTime(clampedPosition(*load.startAt, player->duration()));
            // Played before it is handed over, so a player that refuses never becomes m_player;
            // the throw reaches the general handler below, which shows the message.
            if (!player->play())
                throw ProductError(unplayableAudio);
            session.m_player = player;
            session.publish(session.m_playbackAudioURL, file);
            session.publish(session.m_playbackID, load.recording.id);
            session.publish(session.m_playbackDuration, player->duration());
            session.publish(session.m_playbackTime, player->currentTime());
            session.startPlaybackTimer(player);
        }
    } catch (const CancellationError &) {
    } catch (...) {
        // Any other error ends the load too: nothing may keep the views waiting for it.
        if (!load.cancellation.isCancelled() && isCurrent()) {
            load.session->publish(load.session->m_playbackLoadingID, std::nullopt);
            load.session->setErrorMessage(loadFailure(std::current_exception()));
        }
    }
}

void ProductSession::stopPlayback()
{
    // Raised first, so a load that resumes later finds itself outdated even if its driver call did
    // not react to the cancellation.
    ++m_playbackGeneration;
    if (m_playbackTask) {
        m_playbackTask->cancel();
        m_playbackTask.reset();
    }
    publish(m_playbackLoadingID, std::nullopt);
    publish(m_playbackAudioURL, std::nullopt);
    stopPlaybackTimer();
    if (m_player) {
        m_player->stop();
        m_player.reset();
    }
    publish(m_playbackID, std::nullopt);
    publish(m_playbackTime, 0.0);
}

void ProductSession::seekPlayback(const RecordingItem &recording, double time)
{
    // Only the loaded recording can be sought; a request for another one, or with a NaN time, is
    // dropped.
    if (m_isAccountTransitioning || m_playbackID != recording.id || !m_player || !std::isfinite(time))
        return;
    const double target = clampedPosition(time, m_player->duration());
    m_player->setCurrentTime(target);
    publish(m_playbackTime, target);
}

bool ProductSession::canSeekPlayback(const RecordingItem &recording) const
{
    return m_playbackID == recording.id && m_player;
}

// The rate is kept even without a player, and the next load applies it.
void ProductSession::changePlaybackRate(float rate)
{
    publish(m_playbackRate, rate);
    if (m_player)
        m_player->setRate(rate);
}

bool ProductSession::isPlaying() const
{
    return m_player && m_player->isPlaying();
}

// A driver with remote playback accepts any recording; otherwise its audio must be a local file
// that m_localAudio reports as present.
bool ProductSession::canRequestPlayback(const RecordingItem &recording) const
{
    if (m_driver->supportsRemotePlayback())
        return true;
    return recording.audioURL && recording.audioURL->isLocalFile()
        && m_localAudio.isPresent(recording.audioURL->toLocalFile());
}

// The position timer: each tick belongs to one timer and one player, and does nothing once
// either was replaced.
void ProductSession::startPlaybackTimer(const std::shared_ptr<ProductAudioPlayer> &player)
{
    stopPlaybackTimer();
    // Read after stopPlaybackTimer has raised it: if that went from 7 to 8, this timer carries 8,
    // and a late tick of the old one still carries 7 and is ignored.
    const quint64 tickGeneration = m_playbackTickGeneration;
    // The timer holds session and player weakly, so it does not keep a released player alive.
    m_playbackTimer = makePlaybackTimer(
        [session = QPointer<ProductSession>(this), player = std::weak_ptr<ProductAudioPlayer>(player), tickGeneration] {
            if (session)
                session->playbackTick(player, tickGeneration);
        });
}

void ProductSession::stopPlaybackTimer()
{
    ++m_playbackTickGeneration;
    m_playbackTimer.cancel();
}

void ProductSession::playbackTick(const std::weak_ptr<ProductAudioPlayer> &weakPlayer, quint64 tickGeneration)
{
    const std::shared_ptr<ProductAudioPlayer> player = weakPlayer.lock();
    if (!player || m_playbackTickGeneration != tickGeneration || m_player != player)
        return;
    const bool playing = player->isPlaying();
    // The player stopped without the session asking, for instance at the end of the audio. This
    // last tick ends the timer and forces a notification so that views see the new state.
    if (!playing)
        stopPlaybackTimer();
    publishPlaybackPosition(*player, !playing);
}

void ProductSession::publishPlaybackPosition(const ProductAudioPlayer &player, bool notifyStateChange)
{
    // An ordinary tick with an unmoved position notifies nobody; a state change is announced even
    // then.
    if (m_playbackTime != player.currentTime())
        publish(m_playbackTime, player.currentTime());
    else if (notifyStateChange)
        Q_EMIT changed();
}
