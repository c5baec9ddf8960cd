// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisPlatform/media/MediaModule.h>

#include <QAudioOutput>
#include <QMediaPlayer>

// Qt Multimedia's media player of one file on the default audio output.
class QtMediaPlayback final : public MediaPlayback {
public:
    explicit QtMediaPlayback(const QUrl &file);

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
    QAudioOutput m_output;
    QMediaPlayer m_player;
};
