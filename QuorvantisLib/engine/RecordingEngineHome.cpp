// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordingEngineHome.h"

#include <QuorvantisFoundation/FileError.h>
#include <QuorvantisFoundation/SecureFiles.h>

// Prepares an engine's home in a fixed order: the configuration checks the path and the suite name
// first, the preferences suite opens in the state folder next, and the audio folder comes last. A
// throw from the first two steps leaves no home object, while a FileError over the audio folder is
// swallowed.
RecordingEngineHome RecordingEngineHome::open(const QString &isolatedHomePath, const QString &preferencesSuiteName)
{
    RecordingEngineConfiguration configuration(isolatedHomePath, preferencesSuiteName);
    // Taken from the configuration, not the raw argument, so the suite and the audio folder lie
    // below the same home.
    const QString folder = stateFolder(configuration.isolatedHomePath());
    std::shared_ptr<PreferencesSuite> preferences = PreferencesSuite::open(preferencesSuiteName, folder);
    makeAudioFolder(configuration.isolatedHomePath());
    return RecordingEngineHome(std::move(configuration), std::move(preferences));
}

QString RecordingEngineHome::stateFolder(const QString &homePath)
{
    return homePath + QStringLiteral("/.tavro/quorvantis");
}

void RecordingEngineHome::makeAudioFolder(const QString &homePath)
{
    try {
        ensurePrivateDirectory(stateFolder(homePath) + QStringLiteral("/audio"));
    } catch (const FileError &) {
    }
}

RecordingEngineHome::RecordingEngineHome(RecordingEngineConfiguration configuration,
                                         std::shared_ptr<PreferencesSuite> preferences)
    : m_configuration(std::move(configuration))
    , m_preferences(std::move(preferences))
{
}
