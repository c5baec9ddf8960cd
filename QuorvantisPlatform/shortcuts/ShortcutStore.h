// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "KeyCombination.h"

#include <QMap>
#include <QString>

#include <optional>

// The key combinations of the named shortcuts in one JSON file the host names, a private file
// replaced whole on each change. A missing file holds none; an unreadable one is logged, counts as
// holding none and stays as it is until the next change replaces it.
class ShortcutStore {
public:
    explicit ShortcutStore(QString path);

    const QString &path() const { return m_path; }

    // Read from the file on each call.
    QMap<QString, KeyCombination> combinations() const;
    std::optional<KeyCombination> combination(const QString &name) const;
    // Stores or, with none, removes the entry of `name`. Returns false, after logging why, when
    // the file could not be written.
    bool setCombination(const QString &name, std::optional<KeyCombination> combination);

private:
    QString m_path;
};
