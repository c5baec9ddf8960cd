// SPDX-License-Identifier: GPL-3.0-or-later
#include "DesktopEntryApplicationIcons.h"

#include <QDir>
#include <QFileInfo>
#include <QPixmap>

// Finds an application's icon by its desktop-file id. icon() answers from m_icons and calls
// lookUp() on a miss, which builds the entry index on first use and then loads an image file or
// asks the icon theme.
DesktopEntryApplicationIcons::DesktopEntryApplicationIcons(const QStringList &applicationFolders)
    : m_applicationFolders(applicationFolders)
{
}

QIcon DesktopEntryApplicationIcons::icon(const QString &id)
{
    const auto known = m_icons.constFind(id);
    if (known != m_icons.cend())
        return *known;
    // A null icon is kept too, so an id without one is not looked up again.
    return *m_icons.insert(id, lookUp(id));
}

QIcon DesktopEntryApplicationIcons::lookUp(const QString &id)
{
    if (!m_entries)
        m_entries.emplace(m_applicationFolders);
    const std::optional<QString> icon = m_entries->icon(id);
    if (!icon)
        return {};
    if (QDir::isAbsolutePath(*icon)) {
        // Only a regular file is read: not a folder, a device or a pipe that would block.
        const QFileInfo file(*icon);
        if (!file.isFile())
            return {};
        const QPixmap image(file.filePath());
        return image.isNull() ? QIcon() : QIcon(image);
    }
    return QIcon::fromTheme(*icon);
}
