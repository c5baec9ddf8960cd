// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisPlatform/CompletionSound.h>

#include <memory>

class QSoundEffect;

// The completion sound shipped with the application, through Qt Multimedia on the default output.
// Nothing reaches the sound server before prepare() or the first play().
class SoundEffectCompletionSound final : public CompletionSound {
public:
    SoundEffectCompletionSound();
    ~SoundEffectCompletionSound() override;

    // Loads the sound and opens the output, so that the first play() is not held up by them.
    void prepare();
    void play() override;

private:
    std::unique_ptr<QSoundEffect> m_effect;
};
