// SPDX-License-Identifier: GPL-3.0-or-later
#include "QtMediaModule.h"

#include "QtMediaPlayback.h"
#include "QtMediaSoundEffect.h"

#include <QAudioDevice>
#include <QMediaDevices>

bool QtMediaModule::hasAudioOutput() const
{
    return !QMediaDevices::audioOutputs().isEmpty();
}

MediaSoundEffect *QtMediaModule::createSoundEffect(const QUrl &source)
{
    return new QtMediaSoundEffect(source);
}

MediaPlayback *QtMediaModule::createPlayback(const QByteArray &audio)
{
    return new QtMediaPlayback(audio);
}
