// SPDX-License-Identifier: GPL-3.0-or-later
#include "BlockedReason.h"

// Converts a raw number to a source, giving none outside 0 to 3, and picks an entry's remedy from
// its source alone. The range check relies on the enumerators running without gaps from delivery
// to pressConsumed.
std::optional<BlockedReasonSource> blockedReasonSourceFromRawValue(int rawValue)
{
    if (rawValue < int(BlockedReasonSource::delivery) || rawValue > int(BlockedReasonSource::pressConsumed))
        return std::nullopt;
    return BlockedReasonSource(rawValue);
}

BlockedReasonEntry::Remedy BlockedReasonEntry::remedy() const
{
    switch (source) {
    case BlockedReasonSource::hotkey:
        return Remedy::chooseAnotherShortcut;
    case BlockedReasonSource::fnKey:
        return Remedy::openAccessibilitySettings;
    case BlockedReasonSource::delivery:
    case BlockedReasonSource::pressConsumed:
        return Remedy::messageOnly;
    }
    Q_UNREACHABLE();
}
