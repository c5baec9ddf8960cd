// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "LocalRecognitionFile.h"
#include "LocalRecognitionMonitor.h"

#include <QuorvantisLocalIntegration/provider/LocalWhisperConfiguration.h>

#include <QString>
#include <QUrl>

#include <memory>
#include <optional>
#include <vector>

// Everything a recognition result depends on: the settings of the run and the exact contents of
// the recognizer, the model and the optional speech-detection model, with a monitor that notices
// any change to them or to the folders above them. An earlier transcript stands in for a fresh run
// only while the identity a fresh run would have still matches the one it was made with.
struct LocalRecognitionIdentity {
    // The run's settings; which languages the model supports is not among them (the model's
    // contents are).
    struct Settings {
        QString language;
        QUrl executable;
        QUrl model;
        std::optional<QUrl> detector;
        QUrl directory;
        int threads = 0;
        bool gpu = false;
        double timeout = 0;
        std::optional<QUrl> cleanupURL;
        std::optional<QString> cleanupModel;
        std::optional<double> cleanupTimeout;

        Settings(const LocalWhisperConfiguration &configuration, const QString &language);
        bool operator==(const Settings &) const = default;
    };

    Settings settings;
    // The executable, the model, then the speech-detection model when there is one.
    std::vector<LocalRecognitionFile> files;
    // Shared by every copy; closing it makes every copy report a change.
    std::shared_ptr<LocalRecognitionMonitor> monitor;

    // Watches the runtime files first, then fingerprints them in order; LocalTranscriptionError::audio
    // for any refusal, including a change seen once the last file is hashed. The check's own error
    // passes through.
    static LocalRecognitionIdentity build(const LocalWhisperConfiguration &configuration, const QString &language,
                                          const LocalRecognitionFile::CancellationCheck &cancellationCheck,
                                          const FileSystemTypeLookup &fileSystemType = ::fileSystemType);

    // The cheap check, with no file read: the monitor has seen no change and every runtime file's
    // path still names a file with its metadata.
    bool isCurrent() const;

    // Proves anew that every runtime file still has its metadata and contents. False for any
    // difference or refusal, a cancellation inside the re-hashing included; only the check's error
    // between files passes through.
    bool matchesContents(const LocalRecognitionFile::CancellationCheck &cancellationCheck) const;
};
