// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisPlatform/desktop/DesktopSettingsOpener.h>
#include <QuorvantisPlatform/desktop/UrlOpener.h>

#include <QList>

// Records what a view asked the desktop to open and answers `opens`.
class FakeUrlOpener final : public UrlOpener {
public:
    bool opens = true;
    QList<QUrl> opened;

    bool open(const QUrl &url) override
    {
        opened.append(url);
        return opens;
    }
};

class FakeDesktopSettingsOpener final : public DesktopSettingsOpener {
public:
    bool opens = true;
    QList<Page> opened;

    bool open(Page page) override
    {
        opened.append(page);
        return opens;
    }
};
