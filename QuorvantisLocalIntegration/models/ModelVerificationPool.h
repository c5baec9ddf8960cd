// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class BlockingPool;

// The threads that hash model files, away from the main thread.
BlockingPool &modelVerificationPool();
