// SPDX-License-Identifier: GPL-3.0-or-later
#include "DesktopEntryIndex.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <algorithm>

namespace {

// Desktop entries are a few kilobytes; anything far larger is not one.
constexpr qint64 kEntrySizeLimit = 256 * 1024;

// The folder-relative path with '/' as '-' and without ".desktop", as the XDG menu rules name it.
QString entryId(const QString &relativePath)
{
    QString id = relativePath;
    id.chop(int(sizeof(".desktop") - 1));
    return id.replace(QLatin1Char('/'), QLatin1Char('-'));
}

} // namespace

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
            addEntry(entryId(relativePath), root.filePath(relativePath));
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
    m_seenIds.insert(id);

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kEntrySizeLimit)
        return;
    bool inMainGroup = false;
    QString name;
    QString icon;
    QString windowClass;
    for (const QByteArray &rawLine : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inMainGroup)
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        if (key == QLatin1String("Name"))
            name = value;
        else if (key == QLatin1String("Icon"))
            icon = value;
        else if (key == QLatin1String("StartupWMClass"))
            windowClass = value;
        else if (key == QLatin1String("Hidden") && value == QLatin1String("true"))
            return;
    }
    if (!name.isEmpty())
        m_names.insert(id, name);
    if (!icon.isEmpty())
        m_icons.insert(id, icon);
    if (!windowClass.isEmpty() && !m_idsByWindowClass.contains(windowClass))
        m_idsByWindowClass.insert(windowClass, id);
}
