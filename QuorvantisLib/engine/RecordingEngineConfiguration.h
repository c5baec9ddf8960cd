// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/FilePaths.h>

#include <QString>

// The validated pair of an engine's own state home and preferences suite, so that an engine's
// files and settings never land in the user's home, its ".tavro/quorvantis" state folder or a
// shared preference domain. Only the validating constructor makes one.
class RecordingEngineConfiguration {
public:
    // Throws RecordingProviderError (invalidIsolation) unless `isolatedHomePath` is absolute and
    // is neither `userHome` nor shares its state folder, and the suite is a name of its own.
    // Nothing is created on disk.
    RecordingEngineConfiguration(const QString &isolatedHomePath, const QString &preferencesSuiteName,
                                 const QString &userHome = userHomeDirectory());

    // Canonical: "." and ".." removed and symbolic links resolved.
    const QString &isolatedHomePath() const { return m_isolatedHomePath; }
    // Exactly as given, not trimmed.
    const QString &preferencesSuiteName() const { return m_preferencesSuiteName; }

    bool operator==(const RecordingEngineConfiguration &) const = default;

private:
    QString m_isolatedHomePath;
    QString m_preferencesSuiteName;
};
