// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class BlockingPool;

// The threads that hash, flush and move model files, away from the main thread.
BlockingPool &modelFilePool();
