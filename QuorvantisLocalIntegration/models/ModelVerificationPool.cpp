// SPDX-License-Identifier: GPL-3.0-or-later
#include "ModelVerificationPool.h"

#include <QuorvantisFoundation/BlockingPool.h>

BlockingPool &modelVerificationPool()
{
    static BlockingPool pool(QStringLiteral("model-verification"), 2);
    return pool;
}
