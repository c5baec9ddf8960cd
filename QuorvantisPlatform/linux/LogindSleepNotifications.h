// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisPlatform/SleepNotifications.h>

#include <QDBusConnection>

// Sleep and wake as logind announces them: `PrepareForSleep(true)` before the computer sleeps,
// `PrepareForSleep(false)` after it woke, from org.freedesktop.login1 on `bus` (the system bus).
// Without the bus or the service nothing is ever announced.
class LogindSleepNotifications final : public SleepNotifications {
    Q_OBJECT

public:
    explicit LogindSleepNotifications(QDBusConnection bus = QDBusConnection::systemBus());

private Q_SLOTS:
    void prepareForSleep(bool sleeping);
};
