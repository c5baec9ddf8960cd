// SPDX-License-Identifier: GPL-3.0-or-later
#include "QtMediaPlayback.h"

#include <QAudioDevice>
#include <QMediaDevices>

QtMediaPlayback::QtMediaPlayback(const QUrl &file)
    : m_output(QMediaDevices::defaultAudioOutput())
{
    m_player.setAudioOutput(&m_output);
    m_player.setSource(file);
}

qint64 QtMediaPlayback::position() const
{
    return m_player.position();
}

void QtMediaPlayback::setPosition(qint64 milliseconds)
{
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
    if (m_player.mediaStatus() == QMediaPlayer::InvalidMedia || m_player.error() != QMediaPlayer::NoError)
        return MediaLoadStatus::Invalid;
    switch (m_player.mediaStatus()) {
    case QMediaPlayer::LoadedMedia:
    case QMediaPlayer::BufferingMedia:
    case QMediaPlayer::BufferedMedia:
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
