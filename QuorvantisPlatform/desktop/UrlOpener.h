// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QUrl>

// Opens a web or mail address in the desktop's default application.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;

    // Whether the desktop took the address; it does not say whether the application showed it.
    virtual bool open(const QUrl &url) = 0;
};
