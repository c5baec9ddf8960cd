// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ProductAudioPlayer.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <qcorotask.h>

#include <memory>
#include <optional>

class MediaModule;
class MediaPlayback;

// The default player: the media module's player on the default audio output. The first player made
// loads the module. Main thread.
class MediaAudioPlayer final : public ProductAudioPlayer {
public:
    // A file's audio as the player holds it.
    struct Audio {
        // The whole file: a recording of ours weighs 48 kB a second, 173 MB an hour.
        QByteArray bytes;
        // From the WAV header of our own files.
        std::optional<double> knownDuration;
    };

    // A player for a local audio file, with the media module at `modulePath`, by default the
    // installed one. The file is read whole off the main thread (playback_file_look, a piece per
    // look) and played from memory: playing, seeking, stopping and the player going away make no
    // file call. Its duration comes from the WAV header of our own files, else from the media once
    // loaded (0 until then). Throws ProductError when the file is not a readable local file, when
    // its disk does not answer, and when the module cannot be loaded.
    static QCoro::Task<std::shared_ptr<MediaAudioPlayer>> make(QUrl file,
                                                               std::optional<QString> modulePath = std::nullopt);

    MediaAudioPlayer(MediaModule &module, const Audio &audio);
    ~MediaAudioPlayer() override;

    double currentTime() const override;
    void setCurrentTime(double seconds) override;
    double duration() const override;
    bool enableRate() const override { return m_enableRate; }
    void setEnableRate(bool enabled) override;
    float rate() const override { return m_rate; }
    void setRate(float rate) override;
    // What the media player was told to play at: `rate` while rate changes are enabled, else 1.
    double mediaPlaybackRate() const;
    bool isPlaying() const override;
    // False, starting nothing, when the media is invalid or not known to be audio yet (a file that
    // is not WAV, before the media player has loaded it), or there is no audio output device.
    bool play() override;
    void pause() override;
    void stop() override;

private:
    bool isPlayable() const;
    void applyRate();

    MediaModule &m_module;
    std::unique_ptr<MediaPlayback> m_playback;
    std::optional<double> m_knownDuration;
    bool m_enableRate = false;
    float m_rate = 1.0F;
};
