// SPDX-License-Identifier: GPL-3.0-or-later
#include "StartCheckPool.h"

BlockingPool &startCheckPool()
{
    static BlockingPool pool(QStringLiteral("quorvantis.start-checks"), 8);
    return pool;
}
