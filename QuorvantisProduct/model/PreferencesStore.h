// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ProductPreferences.h"

#include <QString>

// Reads and writes preferences.json in one folder (the state folder, ProductIdentity). Keeps no
// copy of the document; meant for one caller at a time, on the main thread.
class PreferencesStore {
public:
    // Documents past this size are refused on reading; a valid one is a few tens of KB.
    static constexpr qint64 maximumDocumentBytes = 1024 * 1024;

    // Touches nothing on disk.
    explicit PreferencesStore(QString directory);
    PreferencesStore(const PreferencesStore &) = delete;
    PreferencesStore &operator=(const PreferencesStore &) = delete;

    const QString &directory() const { return m_directory; }
    QString filePath() const;

    // The stored document, or the defaults when there is no file (nothing is created then).
    // Throws FileError for a file that cannot be read (a link, not a regular file, too large),
    // JsonError or ProductError for one that cannot be decoded; the file is left as it is.
    ProductPreferences load() const;

    // Checks the API base and the auto-submit rules (ProductError), creates a missing folder
    // privately (an existing one keeps its mode) and replaces the file whole: a reader, or the
    // next start after a crash, sees the old document or the new one. Throws FileError when the
    // folder or the file cannot be written; the old document then stays.
    void save(const ProductPreferences &preferences) const;

private:
    QString m_directory;
};
