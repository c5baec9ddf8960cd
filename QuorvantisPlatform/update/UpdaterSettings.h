// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <optional>

// What the updater keeps between runs, in updater.json of the state folder.
struct UpdaterSettings {
    bool checksAutomatically = true;
    // The version the user chose to skip; scheduled checks do not offer it.
    std::optional<QString> skippedVersion;

    // The settings in `directory`; the defaults when the file is missing or unreadable.
    static UpdaterSettings load(const QString &directory);
    // Writes them atomically into `directory`, made private when missing. Throws FileError.
    void save(const QString &directory) const;

    bool operator==(const UpdaterSettings &) const = default;
};
