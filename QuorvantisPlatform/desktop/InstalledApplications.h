// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <optional>

// The installed applications by application id (the desktop-file id, such as
// "org.example.Editor"), the identity the workspace reports for a destination, read afresh at
// every call.
class InstalledApplications {
public:
    virtual ~InstalledApplications() = default;

    // The name of the installed application `id`; none when no application has that id.
    virtual std::optional<QString> name(const QString &id) = 0;
    // The id of the application that the file at `path` describes; none when the file does not
    // describe an application.
    virtual std::optional<QString> applicationId(const QString &path) = 0;
};
