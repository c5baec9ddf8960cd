// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "RecordingPasteTarget.h"

#include <optional>

// Where a recording's transcript goes, as handed to the engine: a target chosen when the
// selection was made (none: paste nowhere), or whatever application is in front when the
// selection is evaluated.
struct RecordingPasteTargetSelection {
    enum class Kind { frozen, frontmostApplication };

    Kind kind = Kind::frontmostApplication;
    // The frozen case's target; always empty for frontmostApplication.
    std::optional<RecordingPasteTarget> target;

    static RecordingPasteTargetSelection frozen(std::optional<RecordingPasteTarget> target)
    {
        return {Kind::frozen, std::move(target)};
    }
    static RecordingPasteTargetSelection frontmostApplication() { return {Kind::frontmostApplication, std::nullopt}; }

    bool operator==(const RecordingPasteTargetSelection &) const = default;
};
