// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisPlatform/desktop/DesktopSettings.h>

// Desktop settings a test sets; `set` announces a change as the portal's signal would.
class FakeDesktopSettings final : public DesktopSettings {
public:
    explicit FakeDesktopSettings(DesktopAppearance appearance = {}) { setAppearance(appearance); }

    void set(const DesktopAppearance &appearance) { setAppearance(appearance); }
};
