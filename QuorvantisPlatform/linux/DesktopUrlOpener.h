// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisPlatform/desktop/UrlOpener.h>

// Opens addresses through the desktop's handlers (xdg-open or the portal, as Qt chooses).
class DesktopUrlOpener final : public UrlOpener {
public:
    bool open(const QUrl &url) override;
};
