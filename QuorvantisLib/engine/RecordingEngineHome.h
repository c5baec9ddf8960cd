// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "RecordingEngineConfiguration.h"

#include <QuorvantisFoundation/PreferencesSuite.h>

#include <memory>

// An engine's own state home made ready before the engine is: the validated configuration, its
// audio folder and its preferences suite, opened and read. Opening touches the disk, so the
// application opens a home off the main thread; an engine made from it reads nothing more there.
class RecordingEngineHome {
public:
    // Throws RecordingProviderError (invalidIsolation) as the configuration does, and FileError
    // when the suite's folder cannot be made private. Makes the audio folder too.
    static RecordingEngineHome open(const QString &isolatedHomePath, const QString &preferencesSuiteName);

    const RecordingEngineConfiguration &configuration() const { return m_configuration; }
    const std::shared_ptr<PreferencesSuite> &preferences() const { return m_preferences; }

    // The engine's state folder below a home.
    static QString stateFolder(const QString &homePath);
    // Makes the home's audio folder privately where it can: the WAV writer makes it again at stop
    // and reports its own failure there.
    static void makeAudioFolder(const QString &homePath);

private:
    RecordingEngineHome(RecordingEngineConfiguration configuration, std::shared_ptr<PreferencesSuite> preferences);

    RecordingEngineConfiguration m_configuration;
    std::shared_ptr<PreferencesSuite> m_preferences;
};
