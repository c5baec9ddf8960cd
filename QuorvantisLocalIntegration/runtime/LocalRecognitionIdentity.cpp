// SPDX-License-Identifier: GPL-3.0-or-later
#include "LocalRecognitionIdentity.h"

#include <QuorvantisLocalIntegration/errors/LocalTranscriptionError.h>

#include <algorithm>

// Builds the identity of a recognition run and later tells whether its files still hold. build
// starts the monitor, fingerprints each file and asks the monitor again before handing the result
// out. isCurrent settles for metadata and queued events, while matchesContents hashes the files
// anew between two isCurrent calls. Neither check looks at the settings, which are compared
// through their own equality.
LocalRecognitionIdentity::Settings::Settings(const LocalWhisperConfiguration &configuration, const QString &language)
    : language(language)
    , executable(configuration.executableURL)
    , model(configuration.modelURL)
    , detector(configuration.speechDetectionModelURL)
    , directory(configuration.workingDirectory)
    , threads(configuration.threads)
    , gpu(configuration.useGPU)
    , timeout(configuration.timeout)
{
    // Without clean-up all three optionals stay empty, so such a run never equals one with
    // clean-up.
    if (configuration.cleanup) {
        cleanupURL = configuration.cleanup->baseURL;
        cleanupModel = configuration.cleanup->model;
        cleanupTimeout = configuration.cleanup->timeout;
    }
}

LocalRecognitionIdentity LocalRecognitionIdentity::build(const LocalWhisperConfiguration &configuration,
                                                         const QString &language,
                                                         const LocalRecognitionFile::CancellationCheck &cancellationCheck,
                                                         const FileSystemTypeLookup &fileSystemType)
{
    QList<QUrl> urls{configuration.executableURL, configuration.modelURL};
    if (configuration.speechDetectionModelURL)
        urls.append(*configuration.speechDetectionModelURL);
    LocalRecognitionIdentity identity{.settings = Settings(configuration, language),
                                      .files = {},
                                      .monitor = std::make_shared<LocalRecognitionMonitor>(urls, fileSystemType)};
    for (const QUrl &url : urls)
        identity.files.push_back(LocalRecognitionFile::fingerprint(url, cancellationCheck));
    // The monitor was started before the first hash, so a file replaced after its own fingerprint,
    // while a later one is being hashed, is caught here.
    if (!identity.monitor->unchanged())
        throw LocalTranscriptionError(LocalTranscriptionError::Case::audio);
    return identity;
}

bool LocalRecognitionIdentity::isCurrent() const
{
    return monitor->unchanged()
        && std::all_of(files.begin(), files.end(), [](const LocalRecognitionFile &file) { return file.unchanged(); });
}

bool LocalRecognitionIdentity::matchesContents(const LocalRecognitionFile::CancellationCheck &cancellationCheck) const
{
    if (!isCurrent())
        return false;
    for (const LocalRecognitionFile &file : files) {
        // Outside the try on purpose: thrown here the check's error reaches the caller, thrown
        // inside fingerprint it becomes false.
        if (cancellationCheck)
            cancellationCheck();
        try {
            if (LocalRecognitionFile::fingerprint(file.url, cancellationCheck) != file)
                return false;
        } catch (...) {
            return false;
        }
    }
    // Hashing takes time; this catches a file that changed after its turn in the loop.
    return isCurrent();
}
