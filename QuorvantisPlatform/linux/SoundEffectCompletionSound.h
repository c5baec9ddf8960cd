// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisPlatform/CompletionSound.h>

#include <QSoundEffect>

// The completion sound shipped with the application, through Qt Multimedia on the default output.
class SoundEffectCompletionSound final : public CompletionSound {
public:
    SoundEffectCompletionSound();

    void play() override;

private:
    QSoundEffect m_effect;
};
