// SPDX-License-Identifier: GPL-3.0-or-later
#include "DesktopEntryApplications.h"

#include "DesktopEntry.h"

namespace {
// Answers questions about installed applications by reading the entry file afresh on each call,
// with no cache. name() goes from an id to a file through find(), applicationId() from a file to
// its id; both accept only entries that pass this check.
bool isApplication(const DesktopEntry &entry)
{
    return entry.type == QLatin1String("Application") && !entry.hidden;
}
}

DesktopEntryApplications::DesktopEntryApplications(const QStringList &applicationFolders)
    : m_applicationFolders(applicationFolders)
{
}

std::optional<QString> DesktopEntryApplications::name(const QString &id)
{
    // Only the first match is considered: if it is hidden, later folders are not tried.
    const std::optional<QString> path = DesktopEntry::find(id, m_applicationFolders);
    if (!path)
        return std::nullopt;
    const std::optional<DesktopEntry> entry = DesktopEntry::read(*path);
    if (!entry || !isApplication(*entry) || entry->name.isEmpty())
        return std::nullopt;
    return entry->name;
}

std::optional<QString> DesktopEntryApplications::applicationId(const QString &path)
{
    if (!path.endsWith(QLatin1String(".desktop")))
        return std::nullopt;
    const std::optional<DesktopEntry> entry = DesktopEntry::read(path);
    if (!entry || !isApplication(*entry))
        return std::nullopt;
    return DesktopEntry::id(path, m_applicationFolders);
}
