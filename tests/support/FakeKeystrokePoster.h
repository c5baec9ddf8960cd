// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisPlatform/KeystrokePoster.h>

#include <functional>

// Counts the shortcuts it would have typed.
class FakeKeystrokePoster final : public KeystrokePoster {
public:
    int pastes = 0;
    bool succeeds = true;
    // Runs while the shortcut is "typed".
    std::function<void()> duringPaste;

    bool postPaste() override
    {
        if (!succeeds)
            return false;
        ++pastes;
        if (duringPaste)
            duringPaste();
        return true;
    }
};
