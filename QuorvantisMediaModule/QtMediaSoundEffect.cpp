// SPDX-License-Identifier: GPL-3.0-or-later
#include "QtMediaSoundEffect.h"

// Gives QSoundEffect its source at construction, ahead of any play().
QtMediaSoundEffect::QtMediaSoundEffect(const QUrl &source)
{
    m_effect.setSource(source);
}

void QtMediaSoundEffect::play()
{
    m_effect.play();
}
