// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisPlatform/ScreenLock.h>

#include <QDBusConnection>

#include <chrono>

// The screen locker as the session bus's org.freedesktop.ScreenSaver service reports it. The call
// blocks the caller, for at most `timeout` per question.
class DBusScreenLock final : public ScreenLock {
public:
    explicit DBusScreenLock(QDBusConnection bus = QDBusConnection::sessionBus(),
        std::chrono::milliseconds timeout = std::chrono::milliseconds(250));

    ScreenLockState state() const override;

private:
    std::optional<qint32> lockerPid() const;

    QDBusConnection m_bus;
    std::chrono::milliseconds m_timeout;
};
