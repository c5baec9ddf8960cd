// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SecureInputState.h"

#include <QuorvantisPlatform/Accessibility.h>
#include <QuorvantisPlatform/ScreenLock.h>

#include <qcorotask.h>

#include <functional>
#include <optional>

// Whether the focused element of process `pid` is a password text, as far as it told.
using PasswordFieldQuery = std::function<QCoro::Task<PasswordFieldAnswer>(qint32 pid)>;

// The application identifier of the running process `pid`, absent when there is none.
using BundleIdentifierLookup = std::function<std::optional<QString>(qint32 pid)>;

// Tells whether typing would reach the paste target. Secure input is on while a screen locker holds
// the session or the target's focused element is a password text; unanswered when the target is on
// the accessibility bus but did not tell in time; unknown only when neither the screen locker nor
// the target (off the bus, or without a focused element) could tell. It never fails; the target is
// asked within a bounded wait, during which the caller's loop runs.
class SecureInputProbe {
public:
    SecureInputProbe(
        const ScreenLock &screenLock, PasswordFieldQuery passwordField, BundleIdentifierLookup bundleIdentifier);

    // `targetPid` is the process that is to receive the keystrokes; without one only the screen
    // locker is asked.
    QCoro::Task<SecureInputState> current(std::optional<qint32> targetPid) const;

private:
    SecureInputHolder holder(std::optional<qint32> pid) const;

    const ScreenLock &m_screenLock;
    PasswordFieldQuery m_passwordField;
    BundleIdentifierLookup m_bundleIdentifier;
};
