// SPDX-License-Identifier: GPL-3.0-or-later
#include "LogindSleepNotifications.h"

#include <QDBusError>
#include <QDebug>

// Turns logind's PrepareForSleep signal into willSleep (true) and didWake (false). If subscribing
// fails, the constructor only logs a warning; the object stays usable but emits nothing from
// logind.
LogindSleepNotifications::LogindSleepNotifications(QDBusConnection bus)
{
    if (!bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
            SLOT(prepareForSleep(bool))))
        qWarning("Sleep notifications: cannot listen to logind (%s)", qPrintable(bus.lastError().message()));
}

void LogindSleepNotifications::prepareForSleep(bool sleeping)
{
    if (sleeping)
        Q_EMIT willSleep();
    else
        Q_EMIT didWake();
}
