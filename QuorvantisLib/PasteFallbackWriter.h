// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "TextPasteboard.h"

#include <functional>

// Puts text on the pasteboard without pasting it, for deliveries that only copy; true when the
// text was read back unchanged. The engine takes it at construction.
using PasteFallbackWriter = std::function<bool(const QString &text)>;

// A failed write puts the previous text back, but only while nobody else has written since: a
// newer copy by the user or another application is never overwritten.
PasteFallbackWriter defaultPasteFallbackWriter(TextPasteboard &pasteboard);
