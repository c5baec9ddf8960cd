// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SpeechIntent.h"

#include <optional>

// Turns a decision about a finished transcript into what text finishing does with it. Every
// uncertain case types out the raw transcript: the intent path fails closed to dictation. Pure;
// callable from any thread.
namespace IntentRouter {
// Below this confidence a decision is not acted on.
inline constexpr double minimumActionableConfidence = 0.8;

// The first rule that holds: detection off pastes the processed text; no decision, a confidence
// below the minimum, or a command without the accessibility permission or without a selection
// paste the raw transcript; otherwise dictation pastes (literally as the decision says), a
// conversation is answered and a command rewrites the selection.
RoutedSpeechAction route(const std::optional<IntentDecision> &decision, const IntentRoutingContext &context);
}
