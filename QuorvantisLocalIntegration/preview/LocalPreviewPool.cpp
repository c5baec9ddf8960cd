// SPDX-License-Identifier: GPL-3.0-or-later
#include "LocalPreviewPool.h"

// Hands every caller the same pool, built on the first call.
BlockingPool &localPreviewPool()
{
    static BlockingPool pool(QStringLiteral("quorvantis.local-preview"), 4, BlockingPool::Priority::Utility);
    return pool;
}
