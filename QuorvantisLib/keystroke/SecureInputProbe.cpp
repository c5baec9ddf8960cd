// SPDX-License-Identifier: GPL-3.0-or-later
#include "SecureInputProbe.h"

#include <utility>

// Combines two sources, the screen lock and the target's focused field, into one state. A locked
// screen settles the matter before the target is asked. Otherwise the target's answer decides, and
// the lock's state counts again only when the target had nothing to tell.
SecureInputProbe::SecureInputProbe(
    const ScreenLock &screenLock, PasswordFieldQuery passwordField, BundleIdentifierLookup bundleIdentifier)
    : m_screenLock(screenLock)
    , m_passwordField(std::move(passwordField))
    , m_bundleIdentifier(std::move(bundleIdentifier))
{
}

QCoro::Task<SecureInputState> SecureInputProbe::current(std::optional<qint32> targetPid) const
{
    const ScreenLockState screen = m_screenLock.state();
    if (screen.kind == ScreenLockState::Kind::locked)
        co_return SecureInputState::active(holder(screen.lockerPid));

    // Without a target pid this value stands, so the call takes the same path as for a target off
    // the bus.
    PasswordFieldAnswer passwordField = PasswordFieldAnswer::offTheBus;
    if (targetPid) {
        QCoro::Task<PasswordFieldAnswer> asked = m_passwordField(*targetPid);
        passwordField = co_await std::move(asked);
    }
    switch (passwordField) {
    case PasswordFieldAnswer::password:
        co_return SecureInputState::active(holder(targetPid));
    case PasswordFieldAnswer::unanswered:
        co_return SecureInputState::unanswered(holder(targetPid));
    case PasswordFieldAnswer::notPassword:
        co_return SecureInputState::inactive();
    case PasswordFieldAnswer::noFocusedElement:
    case PasswordFieldAnswer::offTheBus:
        break;
    }
    // Only a definite "unlocked" gives inactive here; any other lock state ends as unknown.
    if (screen.kind == ScreenLockState::Kind::unlocked)
        co_return SecureInputState::inactive();
    co_return SecureInputState::unknown();
}

SecureInputHolder SecureInputProbe::holder(std::optional<qint32> pid) const
{
    return { pid, pid ? m_bundleIdentifier(*pid) : std::nullopt };
}
