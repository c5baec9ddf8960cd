// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisPlatform/SleepNotifications.h>

// Sleep and wake announced by the test.
class FakeSleepNotifications final : public SleepNotifications {
public:
    void sleep() { Q_EMIT willSleep(); }
    void wake() { Q_EMIT didWake(); }
};
