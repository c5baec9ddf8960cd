// SPDX-License-Identifier: GPL-3.0-or-later
#include "ModelFilePool.h"

#include <QuorvantisFoundation/BlockingPool.h>

BlockingPool &modelFilePool()
{
    static BlockingPool pool(QStringLiteral("model-files"), 2);
    return pool;
}
