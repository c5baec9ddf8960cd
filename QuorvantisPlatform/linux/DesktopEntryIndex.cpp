// SPDX-License-Identifier: GPL-3.0-or-later
#include "DesktopEntryIndex.h"

#include "DesktopEntry.h"

#include <QDir>
#include <QDirIterator>

#include <algorithm>

// Scans the folders once, in the given order, and fills the hashes that the lookups read
// afterwards; later changes on disk are not seen. Paths are sorted because directory iteration has
// no fixed order, and the first entry wins both an id and a window class. Within a folder
// "a-b.desktop" sorts before "a/b.desktop", which has the same id, so the flat file wins, as it
// does in DesktopEntry::find().
DesktopEntryIndex::DesktopEntryIndex(const QStringList &applicationFolders)
{
    for (const QString &folder : applicationFolders) {
        const QDir root(folder);
        QStringList relativePaths;
        QDirIterator it(folder, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            relativePaths.append(root.relativeFilePath(it.next()));
        std::sort(relativePaths.begin(), relativePaths.end());
        for (const QString &relativePath : relativePaths)
            addEntry(DesktopEntry::id(root.filePath(relativePath), {folder}), root.filePath(relativePath));
    }
}

std::optional<QString> DesktopEntryIndex::idForWindowClass(const QString &windowClass) const
{
    const auto it = m_idsByWindowClass.constFind(windowClass);
    if (it == m_idsByWindowClass.cend())
        return std::nullopt;
    return *it;
}

std::optional<QString> DesktopEntryIndex::name(const QString &id) const
{
    const auto it = m_names.constFind(id);
    if (it == m_names.cend())
        return std::nullopt;
    return *it;
}

std::optional<QString> DesktopEntryIndex::icon(const QString &id) const
{
    const auto it = m_icons.constFind(id);
    if (it == m_icons.cend())
        return std::nullopt;
    return *it;
}

void DesktopEntryIndex::addEntry(const QString &id, const QString &path)
{
    // An id seen in an earlier folder shadows this one, even when the earlier entry was hidden.
    if (m_seenIds.contains(id))
        return;
    // Marked before the file is read, so that a hidden or unreadable entry still shadows later
    // ones.
    m_seenIds.insert(id);

    const std::optional<DesktopEntry> entry = DesktopEntry::read(path);
    if (!entry || entry->hidden)
        return;
    // An empty value is not stored, so the lookup reports none rather than an empty string.
    if (!entry->name.isEmpty())
        m_names.insert(id, entry->name);
    if (!entry->icon.isEmpty())
        m_icons.insert(id, entry->icon);
    if (!entry->startupWMClass.isEmpty() && !m_idsByWindowClass.contains(entry->startupWMClass))
        m_idsByWindowClass.insert(entry->startupWMClass, id);
}
