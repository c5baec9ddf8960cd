// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Header-only: it uses the product layer, which this folder's library does not link.

#include <QuorvantisProduct/playback/ProductAudioPlayer.h>

#include <QList>

// A player that plays nothing: the test moves its position and ends its playing.
class FakeAudioPlayer final : public ProductAudioPlayer {
public:
    explicit FakeAudioPlayer(double duration)
        : m_duration(duration)
    {
    }

    double currentTime() const override { return time; }
    void setCurrentTime(double seconds) override
    {
        time = seconds;
        positionsSet.append(seconds);
    }
    double duration() const override { return m_duration; }
    bool enableRate() const override { return rateEnabled; }
    void setEnableRate(bool enabled) override { rateEnabled = enabled; }
    float rate() const override { return playbackRate; }
    void setRate(float rate) override { playbackRate = rate; }
    bool isPlaying() const override { return playing; }
    bool play() override
    {
        ++plays;
        playing = playAnswer;
        return playAnswer;
    }
    void pause() override { playing = false; }
    void stop() override
    {
        playing = false;
        stopped = true;
    }

    double time = 0;
    QList<double> positionsSet;
    bool rateEnabled = false;
    float playbackRate = 1.0F;
    bool playing = false;
    bool playAnswer = true; // what play() answers
    int plays = 0;
    bool stopped = false;

private:
    double m_duration;
};
