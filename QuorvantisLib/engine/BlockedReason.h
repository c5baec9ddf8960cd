// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <optional>

// Who reports a reason that recording or delivery is held back, in the order reasons are listed
// and joined.
enum class BlockedReasonSource { delivery = 0, hotkey = 1, fnKey = 2, pressConsumed = 3 };

std::optional<BlockedReasonSource> blockedReasonSourceFromRawValue(int rawValue);

// One published reason: at most one per source.
struct BlockedReasonEntry {
    // The action that fits an entry.
    enum class Remedy { openAccessibilitySettings, chooseAnotherShortcut, messageOnly };

    BlockedReasonSource source;
    QString message;

    int id() const { return int(source); }
    Remedy remedy() const;
    // The reason concerns the engine's own triggers rather than the last delivery.
    bool isTriggerHealth() const { return source != BlockedReasonSource::delivery; }

    bool operator==(const BlockedReasonEntry &) const = default;
};
