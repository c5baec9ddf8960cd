// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>
#include <QString>

// The icons of the installed applications, by application id (the desktop-file id, such as
// "org.example.Editor"), for views that show where something went.
class ApplicationIcons {
public:
    virtual ~ApplicationIcons() = default;

    // The icon of the application with the id `id`; a null icon when no installed application has
    // that id or its icon cannot be found.
    virtual QIcon icon(const QString &id) = 0;
};
