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
#include <QScopeGuard>

#include <cmath>

namespace {

// How much of the file one look reads: a disk that answers, even a slow one, gives it well within
// the look's limit, so only a disk that stopped answering ends Play, however long the recording.
constexpr qint64 kReadPiece = 4 * 1024 * 1024;

// The file being read, opened, read and closed on the look's thread only.
struct FileBeingRead {
    std::unique_ptr<QFile> file;
};

// The whole regular file at `path`, read a piece per look; none when it cannot be read whole.
QCoro::Task<std::optional<QByteArray>> readWhole(QString path)
{
    auto reading = std::make_shared<FileBeingRead>();
    // Closed behind whatever look still holds the thread, never here.
    const auto closing = qScopeGuard([&reading] {
        playback_file_look::pool().run([held = std::move(reading)] { held->file.reset(); });
    });
    QCoro::Task<bool> opening = playback_file_look::run([reading, path] {
        reading->file = std::make_unique<QFile>(path);
        return QFileInfo(path).isFile() && reading->file->open(QIODevice::ReadOnly);
    });
    if (!co_await std::move(opening))
        co_return std::nullopt;
    QByteArray bytes;
    for (;;) {
        QCoro::Task<std::optional<QByteArray>> piece =
            playback_file_look::run([reading]() -> std::optional<QByteArray> {
                QByteArray read = reading->file->read(kReadPiece);
                if (reading->file->error() != QFileDevice::NoError)
                    return std::nullopt;
                return read;
            });
        const std::optional<QByteArray> read = co_await std::move(piece);
        if (!read)
            co_return std::nullopt;
        if (read->isEmpty())
            co_return bytes;
        bytes.append(*read);
    }
}

}

QCoro::Task<std::shared_ptr<MediaAudioPlayer>> MediaAudioPlayer::make(QUrl file, std::optional<QString> modulePath)
{
    const auto unplayable = [] { return ProductError(QStringLiteral("This audio file could not be played.")); };
    if (!file.isLocalFile())
        throw unplayable();
    // Read off the main thread; the media player plays it from memory and never touches the file.
    QCoro::Task<std::optional<QByteArray>> reading = readWhole(file.toLocalFile());
    std::optional<QByteArray> bytes = co_await std::move(reading);
    if (!bytes)
        throw unplayable();
    const std::optional<double> duration = wavDuration(*bytes);
    const Audio audio{.bytes = std::move(*bytes), .knownDuration = duration};
    const MediaModuleLoad load = loadMediaModule(modulePath);
    if (!load.module) {
        qWarning("Playback: the media module could not be loaded (%s)", qPrintable(load.failure));
        throw ProductError(ProductIdentity::displayName()
            + QStringLiteral("’s audio playback module is missing. Reinstall ") + ProductIdentity::displayName()
            + u'.');
    }
    // The media back end reads its registry in the user's cache folder, which may have stopped
    // answering too: never on the main thread, and within the look's limit.
    QCoro::Task<void> preparing = playback_file_look::run([module = load.module] { module->prepareBackend(); });
    co_await std::move(preparing);
    co_return std::make_shared<MediaAudioPlayer>(*load.module, audio);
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
