// SPDX-License-Identifier: GPL-3.0-or-later
#include "SleepNotifications.h"

#include "linux/LogindSleepNotifications.h"

// Makes a new logind listener at each call, owned by its callers.
std::shared_ptr<SleepNotifications> SleepNotifications::system()
{
    return std::make_shared<LogindSleepNotifications>();
}
