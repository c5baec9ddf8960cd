// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisPlatform/media/MediaModule.h>

#include <QObject>

// The media module's one instance, which Qt's plugin loader makes.
class QtMediaModule final : public QObject, public MediaModule {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QUORVANTIS_MEDIA_MODULE_IID)
    Q_INTERFACES(MediaModule)

public:
    // Begins readying GStreamer on a thread of its own.
    QtMediaModule();

    void prepareBackend() override;
    bool hasAudioOutput() const override;
    MediaSoundEffect *createSoundEffect(const QUrl &source) override;
    MediaPlayback *createPlayback(const QByteArray &audio) override;
};
