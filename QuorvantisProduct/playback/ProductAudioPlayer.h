// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The player of one recording's audio, as the session drives it. Times are seconds. Main thread.
class ProductAudioPlayer {
public:
    virtual ~ProductAudioPlayer() = default;

    virtual double currentTime() const = 0;
    virtual void setCurrentTime(double seconds) = 0;
    // Known from the moment the player is made.
    virtual double duration() const = 0;
    // Whether `rate` applies; off, the audio plays at its own speed.
    virtual bool enableRate() const = 0;
    virtual void setEnableRate(bool enabled) = 0;
    virtual float rate() const = 0;
    virtual void setRate(float rate) = 0;
    virtual bool isPlaying() const = 0;
    // Starts or resumes; false when the audio cannot be played (nothing started then).
    virtual bool play() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
};
