// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// The installed desktop entries, read once: each entry's id, name and icon, and which entry claims a
// window class through StartupWMClass. Earlier folders win, as in the XDG data-directory order.
class DesktopEntryIndex {
public:
    explicit DesktopEntryIndex(const QStringList &applicationFolders);

    // The id of the first entry whose StartupWMClass equals `windowClass` exactly.
    std::optional<QString> idForWindowClass(const QString &windowClass) const;
    std::optional<QString> name(const QString &id) const;
    // The entry's Icon= as written: an icon-theme name or an absolute file path.
    std::optional<QString> icon(const QString &id) const;

private:
    void addEntry(const QString &id, const QString &path);

    QHash<QString, QString> m_names;
    QHash<QString, QString> m_icons;
    QHash<QString, QString> m_idsByWindowClass;
    QSet<QString> m_seenIds;
};
