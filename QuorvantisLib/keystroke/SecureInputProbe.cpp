// SPDX-License-Identifier: GPL-3.0-or-later
#include "SecureInputProbe.h"

#include <utility>

SecureInputProbe::SecureInputProbe(
    const ScreenLock &screenLock, PasswordFieldQuery passwordField, BundleIdentifierLookup bundleIdentifier)
    : m_screenLock(screenLock)
    , m_passwordField(std::move(passwordField))
    , m_bundleIdentifier(std::move(bundleIdentifier))
{
}

SecureInputState SecureInputProbe::current(std::optional<qint32> targetPid) const
{
    const ScreenLockState screen = m_screenLock.state();
    if (screen.kind == ScreenLockState::Kind::locked)
        return SecureInputState::active(holder(screen.lockerPid));

    const std::optional<bool> passwordField = targetPid ? m_passwordField(*targetPid) : std::nullopt;
    if (passwordField == true)
        return SecureInputState::active(holder(targetPid));
    if (screen.kind == ScreenLockState::Kind::unlocked || passwordField.has_value())
        return SecureInputState::inactive();
    return SecureInputState::unknown();
}

SecureInputHolder SecureInputProbe::holder(std::optional<qint32> pid) const
{
    return { pid, pid ? m_bundleIdentifier(*pid) : std::nullopt };
}
