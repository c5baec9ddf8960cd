// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

// Points where a test can make the journal's storage fail or wait: each hook, when set, runs at
// its point on the thread doing the work, and an error it throws is handled exactly like a
// storage failure there. The product sets none.
struct CaptureJournalHooks {
    std::function<void()> beforePrepare;
    std::function<void()> beforeWrite;
    std::function<void()> beforeCheckpoint;
    std::function<void()> beforePromotionSync;
    std::function<void()> beforeDiscardCleanup;
    std::function<void()> beforeInterruption;
};
