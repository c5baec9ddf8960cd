// SPDX-License-Identifier: GPL-3.0-or-later
#include "SoundEffectCompletionSound.h"

#include <QuorvantisPlatform/media/MediaModule.h>
#include <QuorvantisPlatform/media/MediaModuleLoading.h>

// Plays the completion sound through a media module loaded on first need; play() calls prepare()
// itself, so an earlier prepare() only spares the first sound the loading.
SoundEffectCompletionSound::SoundEffectCompletionSound(std::optional<QString> modulePath)
    : m_modulePath(std::move(modulePath))
{
    // In a static library, resources are not registered without this.
    Q_INIT_RESOURCE(sounds);
}

SoundEffectCompletionSound::~SoundEffectCompletionSound() = default;

void SoundEffectCompletionSound::prepare()
{
    // A failed load is final for this object, so the warning is not repeated at each play().
    if (m_effect || m_isModuleMissing)
        return;
    const MediaModuleLoad load = loadMediaModule(m_modulePath);
    if (!load.module) {
        m_isModuleMissing = true;
        qWarning("Completion sound: silent, the media module could not be loaded (%s)", qPrintable(load.failure));
        return;
    }
    m_module = load.module;
    m_effect.reset(m_module->createSoundEffect(QUrl(QStringLiteral("qrc:/quorvantis/sounds/completion.wav"))));
}

void SoundEffectCompletionSound::play()
{
    prepare();
    // m_effect is tested first: it is set only after m_module.
    if (m_effect && m_module->hasAudioOutput())
        m_effect->play();
}
