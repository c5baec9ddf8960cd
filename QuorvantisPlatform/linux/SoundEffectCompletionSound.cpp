// SPDX-License-Identifier: GPL-3.0-or-later
#include "SoundEffectCompletionSound.h"

#include <QAudioDevice>
#include <QMediaDevices>

SoundEffectCompletionSound::SoundEffectCompletionSound()
{
    Q_INIT_RESOURCE(sounds);
    m_effect.setSource(QUrl(QStringLiteral("qrc:/quorvantis/sounds/completion.wav")));
}

void SoundEffectCompletionSound::play()
{
    if (QMediaDevices::audioOutputs().isEmpty())
        return;
    m_effect.play();
}
