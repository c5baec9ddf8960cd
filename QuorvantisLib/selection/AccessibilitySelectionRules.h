// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <optional>

// "document:" and the document identifier exactly as received, when it is there and not blank;
// otherwise none. The element's own identifier never stands in for a document: a field whose
// element and window name no document has no stable context.
std::optional<QString> stableAccessibilityContextIdentifier(const std::optional<QString> &documentIdentifier,
                                                            const std::optional<QString> &elementIdentifier);

// The selected text, unchanged, when the target is still frontmost and the text is not blank;
// otherwise none.
std::optional<QString> validAccessibilitySelection(const std::optional<QString> &text, bool targetStillFrontmost);
