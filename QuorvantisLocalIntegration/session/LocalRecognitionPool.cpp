// SPDX-License-Identifier: GPL-3.0-or-later
#include "LocalRecognitionPool.h"

// The pool is built on the first call and shared afterwards.
BlockingPool &localRecognitionPool()
{
    static BlockingPool pool(QStringLiteral("quorvantis.local-recognition"), 8);
    return pool;
}
