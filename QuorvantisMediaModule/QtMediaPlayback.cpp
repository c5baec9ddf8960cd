// SPDX-License-Identifier: GPL-3.0-or-later
#include "QtMediaPlayback.h"

#include <QAudioDevice>
#include <QMediaDevices>

#include <utility>

// Plays audio held in memory by lending a read-only buffer to QMediaPlayer and forwarding the
// playback calls to it. A seek asked during loading waits in m_positionOnceLoaded until the status
// handler set up here applies it.
QtMediaPlayback::QtMediaPlayback(const QByteArray &audio)
    : m_output(QMediaDevices::defaultAudioOutput())
{
    m_audio.setData(audio);
    m_audio.open(QIODevice::ReadOnly);
    m_player.setAudioOutput(&m_output);
    // Qt 6.4's GStreamer player plays nothing from a device without a source URL; this one names no
    // file, so nothing looks for one.
    m_player.setSourceDevice(&m_audio, QUrl(QStringLiteral("memory:audio")));
    // The held position is cleared as it is taken, so a later LoadedMedia status, such as after a
    // stop, does not repeat the seek.
    QObject::connect(&m_player, &QMediaPlayer::mediaStatusChanged, &m_player, [this](QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::LoadedMedia && m_positionOnceLoaded)
            m_player.setPosition(*std::exchange(m_positionOnceLoaded, std::nullopt));
    });
}

qint64 QtMediaPlayback::position() const
{
    // While a seek is held back, its target is reported, so a caller reads back the position it
    // just set.
    return m_positionOnceLoaded.value_or(m_player.position());
}

void QtMediaPlayback::setPosition(qint64 milliseconds)
{
    // Qt 6.4's GStreamer player drops a seek asked while its media is loading.
    if (m_player.mediaStatus() == QMediaPlayer::LoadingMedia)
        m_positionOnceLoaded = milliseconds;
    else
        m_player.setPosition(milliseconds);
}

qint64 QtMediaPlayback::duration() const
{
    return m_player.duration();
}

double QtMediaPlayback::playbackRate() const
{
    return m_player.playbackRate();
}

void QtMediaPlayback::setPlaybackRate(double rate)
{
    m_player.setPlaybackRate(rate);
}

MediaLoadStatus QtMediaPlayback::loadStatus() const
{
    // Checked first, because an error counts as invalid whatever the media status says.
    if (m_player.mediaStatus() == QMediaPlayer::InvalidMedia || m_player.error() != QMediaPlayer::NoError)
        return MediaLoadStatus::Invalid;
    switch (m_player.mediaStatus()) {
    case QMediaPlayer::LoadedMedia:
    case QMediaPlayer::BufferingMedia:
    case QMediaPlayer::BufferedMedia:
    // Media played to its end is still loaded; statuses not listed, such as NoMedia and
    // StalledMedia, read as loading.
    case QMediaPlayer::EndOfMedia:
        return MediaLoadStatus::Loaded;
    default:
        return MediaLoadStatus::Loading;
    }
}

bool QtMediaPlayback::isPlaying() const
{
    return m_player.playbackState() == QMediaPlayer::PlayingState;
}

void QtMediaPlayback::play()
{
    m_player.play();
}

void QtMediaPlayback::pause()
{
    m_player.pause();
}

void QtMediaPlayback::stop()
{
    m_player.stop();
}
