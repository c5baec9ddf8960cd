// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

#include <memory>

// Where the application hears that the computer is about to sleep and that it woke. Main thread.
class SleepNotifications : public QObject {
    Q_OBJECT

public:
    // The system's (logind on the system bus).
    static std::shared_ptr<SleepNotifications> system();

Q_SIGNALS:
    void willSleep();
    void didWake();

protected:
    SleepNotifications() = default;
};
