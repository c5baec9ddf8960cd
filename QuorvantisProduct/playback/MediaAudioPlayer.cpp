// SPDX-License-Identifier: GPL-3.0-or-later
#include "MediaAudioPlayer.h"

#include "WavDuration.h"

#include <QuorvantisProduct/model/ProductError.h>

#include <QFileInfo>
#include <QAudioDevice>
#include <QMediaDevices>

#include <cmath>

std::shared_ptr<MediaAudioPlayer> MediaAudioPlayer::make(const QUrl &file)
{
    const QFileInfo info(file.toLocalFile());
    if (!file.isLocalFile() || !info.isFile() || !info.isReadable())
        throw ProductError(QStringLiteral("This audio file could not be played."));
    return std::make_shared<MediaAudioPlayer>(file, wavDuration(info.filePath()));
}

MediaAudioPlayer::MediaAudioPlayer(const QUrl &file, std::optional<double> knownDuration)
    : m_output(QMediaDevices::defaultAudioOutput())
    , m_knownDuration(knownDuration)
{
    m_player.setAudioOutput(&m_output);
    m_player.setSource(file);
}

double MediaAudioPlayer::currentTime() const
{
    return double(m_player.position()) / 1000.0;
}

void MediaAudioPlayer::setCurrentTime(double seconds)
{
    if (std::isfinite(seconds))
        m_player.setPosition(qint64(std::llround(std::max(seconds, 0.0) * 1000.0)));
}

double MediaAudioPlayer::duration() const
{
    return m_knownDuration ? *m_knownDuration : double(m_player.duration()) / 1000.0;
}

void MediaAudioPlayer::setEnableRate(bool enabled)
{
    m_enableRate = enabled;
    applyRate();
}

void MediaAudioPlayer::setRate(float rate)
{
    m_rate = rate;
    applyRate();
}

void MediaAudioPlayer::applyRate()
{
    m_player.setPlaybackRate(m_enableRate ? double(m_rate) : 1.0);
}

bool MediaAudioPlayer::isPlaying() const
{
    return m_player.playbackState() == QMediaPlayer::PlayingState;
}

bool MediaAudioPlayer::isPlayable() const
{
    const QMediaPlayer::MediaStatus status = m_player.mediaStatus();
    if (status == QMediaPlayer::InvalidMedia || m_player.error() != QMediaPlayer::NoError)
        return false;
    // The media player finds out that a file is no audio only later: our WAV files are known by
    // their header at once, anything else only once the media player has loaded it.
    return m_knownDuration || status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferingMedia
        || status == QMediaPlayer::BufferedMedia || status == QMediaPlayer::EndOfMedia;
}

bool MediaAudioPlayer::play()
{
    if (!isPlayable() || QMediaDevices::audioOutputs().isEmpty())
        return false;
    m_player.play();
    return true;
}

void MediaAudioPlayer::pause()
{
    m_player.pause();
}

void MediaAudioPlayer::stop()
{
    m_player.stop();
}
