// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisPlatform/media/MediaModule.h>

#include <QSoundEffect>

// A sound effect of Qt Multimedia on the default output.
class QtMediaSoundEffect final : public MediaSoundEffect {
public:
    explicit QtMediaSoundEffect(const QUrl &source);

    void play() override;

private:
    QSoundEffect m_effect;
};
