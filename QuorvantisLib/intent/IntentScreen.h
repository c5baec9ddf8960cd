// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SpeechIntent.h"

#include <optional>

// The local pre-screen of a finished transcript: it settles the clear cases from the words alone
// and whether a selection was captured, without any network call. Nothing means "ask the
// classifier". Pure; callable from any thread.
namespace IntentScreen {
// More words than this are long-form dictation.
inline constexpr int longFormWordCount = 60;
// The confidence of the two decisions other than dictation that the screen makes.
inline constexpr double clearShapeConfidence = 0.9;

std::optional<IntentDecision> screen(const QString &text, bool hasSelection);
}
