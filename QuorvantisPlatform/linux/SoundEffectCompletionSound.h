// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisPlatform/CompletionSound.h>

#include <QString>

#include <memory>
#include <optional>

class MediaModule;
class MediaSoundEffect;

// The completion sound shipped with the application, played on the default output by the media
// module, which the first prepare() or play() loads. Without the module the sound says so once in
// the log and stays silent.
class SoundEffectCompletionSound final : public CompletionSound {
public:
    // With the module at `modulePath`, by default the installed one.
    explicit SoundEffectCompletionSound(std::optional<QString> modulePath = std::nullopt);
    ~SoundEffectCompletionSound() override;

    // Loads the module and the sound, so that the first play() is not held up by them.
    void prepare();
    void play() override;

private:
    std::optional<QString> m_modulePath;
    MediaModule *m_module = nullptr;
    std::unique_ptr<MediaSoundEffect> m_effect;
    bool m_isModuleMissing = false;
};
