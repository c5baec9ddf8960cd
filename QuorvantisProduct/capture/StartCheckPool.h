// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/BlockingPool.h>

// The threads a start's checks of the recognizer and the speech model read files on. A check
// stuck on storage that stopped answering keeps its thread for as long as the storage hangs, so
// these are never the shared pool of short blocking operations that the capture, its journal and
// its save wait on. StorageProbe keeps a stuck file to one of them.
BlockingPool &startCheckPool();
