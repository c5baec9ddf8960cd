// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisPlatform/media/MediaModule.h>

#include <QAudioOutput>
#include <QBuffer>
#include <QMediaPlayer>

#include <optional>

// Qt Multimedia's media player of one file's bytes on the default audio output. Given a file's
// name, the media player would look at the file and open it on the calling thread, and close it
// there; it reads the bytes from memory instead, seeking in them as asked.
class QtMediaPlayback final : public MediaPlayback {
public:
    explicit QtMediaPlayback(const QByteArray &audio);

    qint64 position() const override;
    void setPosition(qint64 milliseconds) override;
    qint64 duration() const override;
    double playbackRate() const override;
    void setPlaybackRate(double rate) override;
    MediaLoadStatus loadStatus() const override;
    bool isPlaying() const override;
    void play() override;
    void pause() override;
    void stop() override;

private:
    // Outlives the media player, which reads it.
    QBuffer m_audio;
    QAudioOutput m_output;
    QMediaPlayer m_player;
    // A position asked while the media was loading, taken once it has loaded.
    std::optional<qint64> m_positionOnceLoaded;
};
