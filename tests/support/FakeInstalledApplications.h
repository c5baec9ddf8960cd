// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisPlatform/desktop/InstalledApplications.h>

#include <QHash>

// Installed applications a test sets: names by id, and the id each application file describes.
class FakeInstalledApplications final : public InstalledApplications {
public:
    QHash<QString, QString> names;
    QHash<QString, QString> idsByFile;
    // How often a name was asked for.
    int nameLookups = 0;

    std::optional<QString> name(const QString &id) override
    {
        ++nameLookups;
        const auto found = names.constFind(id);
        return found == names.cend() ? std::nullopt : std::optional(*found);
    }

    std::optional<QString> applicationId(const QString &path) override
    {
        const auto found = idsByFile.constFind(path);
        return found == idsByFile.cend() ? std::nullopt : std::optional(*found);
    }
};
