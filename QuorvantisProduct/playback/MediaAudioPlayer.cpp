// SPDX-License-Identifier: GPL-3.0-or-later
#include "MediaAudioPlayer.h"

#include "WavDuration.h"

#include <QuorvantisPlatform/media/MediaModule.h>
#include <QuorvantisPlatform/media/MediaModuleLoading.h>
#include <QuorvantisProduct/model/ProductError.h>
#include <QuorvantisProduct/model/ProductIdentity.h>
#include <QuorvantisProduct/playback/PlaybackFileLook.h>

#include <QFile>
#include <QFileInfo>

#include <cmath>

namespace {
// The whole regular file at `path` and its duration if it is one of our WAV files; none when it
// cannot be read whole.
std::optional<MediaAudioPlayer::Audio> readAudio(const QString &path)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    const std::optional<double> duration = wavDuration(bytes);
    return MediaAudioPlayer::Audio{.bytes = std::move(bytes), .knownDuration = duration};
}
}

QCoro::Task<std::shared_ptr<MediaAudioPlayer>> MediaAudioPlayer::make(QUrl file, std::optional<QString> modulePath)
{
    const auto unplayable = [] { return ProductError(QStringLiteral("This audio file could not be played.")); };
    if (!file.isLocalFile())
        throw unplayable();
    // Read off the main thread; the media player plays it from memory and never touches the file.
    QCoro::Task<std::optional<Audio>> reading =
        playback_file_look::run([path = file.toLocalFile()] { return readAudio(path); });
    const std::optional<Audio> audio = co_await std::move(reading);
    if (!audio)
        throw unplayable();
    const MediaModuleLoad load = loadMediaModule(modulePath);
    if (!load.module) {
        qWarning("Playback: the media module could not be loaded (%s)", qPrintable(load.failure));
        throw ProductError(ProductIdentity::displayName()
            + QStringLiteral("’s audio playback module is missing. Reinstall ") + ProductIdentity::displayName()
            + u'.');
    }
    co_return std::make_shared<MediaAudioPlayer>(*load.module, *audio);
}

MediaAudioPlayer::MediaAudioPlayer(MediaModule &module, const Audio &audio)
    : m_module(module)
    , m_playback(module.createPlayback(audio.bytes))
    , m_knownDuration(audio.knownDuration)
{
}

MediaAudioPlayer::~MediaAudioPlayer() = default;

double MediaAudioPlayer::currentTime() const
{
    return double(m_playback->position()) / 1000.0;
}

void MediaAudioPlayer::setCurrentTime(double seconds)
{
    if (std::isfinite(seconds))
        m_playback->setPosition(qint64(std::llround(std::max(seconds, 0.0) * 1000.0)));
}

double MediaAudioPlayer::duration() const
{
    return m_knownDuration ? *m_knownDuration : double(m_playback->duration()) / 1000.0;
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
    m_playback->setPlaybackRate(m_enableRate ? double(m_rate) : 1.0);
}

double MediaAudioPlayer::mediaPlaybackRate() const
{
    return m_playback->playbackRate();
}

bool MediaAudioPlayer::isPlaying() const
{
    return m_playback->isPlaying();
}

bool MediaAudioPlayer::isPlayable() const
{
    const MediaLoadStatus status = m_playback->loadStatus();
    if (status == MediaLoadStatus::Invalid)
        return false;
    // The media player finds out that a file is no audio only later: our WAV files are known by
    // their header at once, anything else only once the media player has loaded it.
    return m_knownDuration || status == MediaLoadStatus::Loaded;
}

bool MediaAudioPlayer::play()
{
    if (!isPlayable() || !m_module.hasAudioOutput())
        return false;
    m_playback->play();
    return true;
}

void MediaAudioPlayer::pause()
{
    m_playback->pause();
}

void MediaAudioPlayer::stop()
{
    m_playback->stop();
}
