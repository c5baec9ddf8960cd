// SPDX-License-Identifier: GPL-3.0-or-later
#include "SoundEffectCompletionSound.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QSoundEffect>

SoundEffectCompletionSound::SoundEffectCompletionSound()
{
    Q_INIT_RESOURCE(sounds);
}

SoundEffectCompletionSound::~SoundEffectCompletionSound() = default;

void SoundEffectCompletionSound::prepare()
{
    if (m_effect)
        return;
    m_effect = std::make_unique<QSoundEffect>();
    m_effect->setSource(QUrl(QStringLiteral("qrc:/quorvantis/sounds/completion.wav")));
}

void SoundEffectCompletionSound::play()
{
    if (QMediaDevices::audioOutputs().isEmpty())
        return;
    prepare();
    m_effect->play();
}
