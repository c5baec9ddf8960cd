// SPDX-License-Identifier: GPL-3.0-or-later
#include "BlockingPool.h"

BlockingPool::BlockingPool(const QString &name, int maxThreads)
{
    m_pool.setObjectName(name);
    m_pool.setMaxThreadCount(maxThreads);
}
