// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "DesktopEntryIndex.h"

#include <QuorvantisPlatform/desktop/ApplicationIcons.h>

#include <QHash>
#include <QStandardPaths>

#include <optional>

// Application icons from the desktop entries of the applications folders (read once, when the
// first icon is asked for):
// an entry's Icon= names an icon of the desktop's icon theme, or is the absolute path of an image
// file. Each id's icon is looked up once and kept.
class DesktopEntryApplicationIcons final : public ApplicationIcons {
public:
    explicit DesktopEntryApplicationIcons(
        const QStringList &applicationFolders = QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation));

    QIcon icon(const QString &id) override;

private:
    QIcon lookUp(const QString &id);

    const QStringList m_applicationFolders;
    std::optional<DesktopEntryIndex> m_entries;
    QHash<QString, QIcon> m_icons;
};
