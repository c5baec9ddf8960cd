// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/BlockingPool.h>

// The threads live-preview rounds run on, at utility priority so that they and the recognizers
// they start never delay a final run; each preview runs at most one round at a time.
BlockingPool &localPreviewPool();
