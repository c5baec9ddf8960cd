// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

#include <optional>

// Whether a screen locker holds the session, as far as the session could tell.
struct ScreenLockState {
    enum class Kind { locked, unlocked, unknown };
    Kind kind = Kind::unknown;
    std::optional<qint32> lockerPid; // the locker's process, when locked and known

    bool operator==(const ScreenLockState &) const = default;
};

// The desktop's screen locker. While it is active every keystroke goes to its password prompt.
class ScreenLock {
public:
    virtual ~ScreenLock() = default;

    // Answers within a short bound; unknown when no locker service answers.
    virtual ScreenLockState state() const = 0;
};
