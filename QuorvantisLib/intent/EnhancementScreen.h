// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Whether a finished transcript may need post-processing by a language model, decided without a
// network call: the user's trigger phrases anywhere in the text, then six built-in instruction
// patterns. It errs towards yes: an unreadable trigger list, an empty phrase or patterns that
// cannot be built all answer true. Callable from any thread.
namespace EnhancementScreen {
// `enhanceTriggersJSON`: a JSON array of strings; blank text is an empty list.
bool mayRequireEnhancement(const QString &text, const QString &enhanceTriggersJSON);
}
