// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisPlatform/ScreenLock.h>

// Answers state() with whatever the test last assigned to the public `current`.
class FakeScreenLock final : public ScreenLock {
public:
    ScreenLockState current;

    ScreenLockState state() const override { return current; }
};
