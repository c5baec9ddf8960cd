// SPDX-License-Identifier: GPL-3.0-or-later
#include "QtMediaModule.h"

#include "QtMediaPlayback.h"
#include "QtMediaSoundEffect.h"

#include <QAudioDevice>
#include <QMediaDevices>

#include <gst/gst.h>

#include <thread>

QtMediaModule::QtMediaModule()
{
    // Qt Multimedia initialises GStreamer when it makes its first player, on the main thread; begun
    // here, that finds it done. A cache folder that stopped answering holds only this thread, which
    // the module, never unloaded, leaves to end on its own.
    std::thread([] { gst_init(nullptr, nullptr); }).detach();
}

void QtMediaModule::prepareBackend()
{
    // GStreamer initialises once, under its own lock: this waits for the initialisation under way.
    gst_init(nullptr, nullptr);
}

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
