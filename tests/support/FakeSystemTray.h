// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisPlatform/desktop/SystemTray.h>

// A tray a test brings and takes away; `set` announces a change as the desktop would.
class FakeSystemTray final : public SystemTray {
public:
    void set(bool available) { setAvailable(available); }
};
