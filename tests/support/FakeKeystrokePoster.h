// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisPlatform/KeystrokePoster.h>

#include <QList>

#include <functional>

// Counts the shortcuts it would have typed; `returns` lists each Return, true for Ctrl+Return.
class FakeKeystrokePoster final : public KeystrokePoster {
public:
    int pastes = 0;
    QList<bool> returns;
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

    bool postReturn(bool withControl) override
    {
        if (!succeeds)
            return false;
        returns.append(withControl);
        return true;
    }
};
