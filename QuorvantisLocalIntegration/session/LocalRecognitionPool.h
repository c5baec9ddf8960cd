// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/BlockingPool.h>

// The threads of local recognition's blocking work: a final recognizer run, which may hold its
// thread for the whole time-out, conversions and hashing. Sized so that a final run, the preview
// rounds of the next capture and hashing never wait for each other; never the main thread and
// never the shared pool of short blocking operations.
BlockingPool &localRecognitionPool();
