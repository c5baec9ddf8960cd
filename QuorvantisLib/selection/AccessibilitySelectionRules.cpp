// SPDX-License-Identifier: GPL-3.0-or-later
#include "AccessibilitySelectionRules.h"

#include <QuorvantisFoundation/WhiteSpace.h>

// Turns raw accessibility values into ones fit for identifying a selection. Trimming serves only
// the blank test, so accepted text keeps its outer white space.
std::optional<QString> stableAccessibilityContextIdentifier(const std::optional<QString> &documentIdentifier,
                                                            const std::optional<QString> &)
{
    if (!documentIdentifier || trimmedOfUnicodeWhiteSpace(*documentIdentifier).isEmpty())
        return std::nullopt;
    return QStringLiteral("document:") + *documentIdentifier;
}

std::optional<QString> validAccessibilitySelection(const std::optional<QString> &text, bool targetStillFrontmost)
{
    if (!targetStillFrontmost || !text || trimmedOfUnicodeWhiteSpace(*text).isEmpty())
        return std::nullopt;
    // Unchanged, so its length can still be compared with the selected range.
    return text;
}
