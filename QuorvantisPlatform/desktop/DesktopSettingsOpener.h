// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Opens a page of the desktop's own settings, for a view that tells the user to change something
// there. Only the pages a Linux desktop has are listed.
class DesktopSettingsOpener {
public:
    enum class Page { sound, microphonePrivacy, startupApplications };

    virtual ~DesktopSettingsOpener() = default;

    // Whether a settings program was started; false when this desktop has none for the page.
    virtual bool open(Page page) = 0;
};
