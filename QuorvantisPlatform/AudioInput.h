// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/UserFacingError.h>
#include <QuorvantisPlatform/AudioFormat.h>

#include <functional>

// The audio system refused to start capturing; the description is its own reason.
class AudioInputError : public UserFacingError {
public:
    using UserFacingError::UserFacingError;
};

// The system's default microphone. A tap receives its audio in buffers of a fixed frame count,
// one at a time, on a thread of the input's own; nothing flows until start().
class AudioInput {
public:
    using Tap = std::function<void(const AudioBuffer &)>;

    virtual ~AudioInput() = default;

    // The default device's own format; no channels when there is no input device.
    virtual AudioFormat deviceFormat() const = 0;
    // The device's rate and channels in 32-bit float, the format the audio system mixes in.
    virtual AudioFormat processingFormat() const = 0;

    // Delivers buffers of exactly `framesPerBuffer` frames in `format`.
    virtual void installTap(int framesPerBuffer, const AudioFormat &format, Tap tap) = 0;
    // Once this returns, the tap is not running and is never called again.
    virtual void removeTap() = 0;

    // Throws AudioInputError when capture cannot begin.
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;

    // Called, on any thread, whenever the set of input devices or the default one changes; an
    // empty handler removes it, and once that returns the old one is not running.
    virtual void setConfigurationChangeHandler(std::function<void()> handler) = 0;
};
