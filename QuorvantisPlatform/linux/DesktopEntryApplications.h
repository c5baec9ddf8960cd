// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisPlatform/desktop/InstalledApplications.h>

#include <QStandardPaths>
#include <QStringList>

// The installed applications as the desktop entries of the applications folders describe them;
// earlier folders win, as in the XDG data-directory order.
class DesktopEntryApplications final : public InstalledApplications {
public:
    explicit DesktopEntryApplications(
        const QStringList &applicationFolders = QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation));

    // The entry's name; none when the first entry of that id is hidden, not an application or nameless.
    std::optional<QString> name(const QString &id) override;
    // The desktop-file id of a `Type=Application` entry.
    std::optional<QString> applicationId(const QString &path) override;

private:
    QStringList m_applicationFolders;
};
