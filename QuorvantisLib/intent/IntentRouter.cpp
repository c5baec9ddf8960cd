// SPDX-License-Identifier: GPL-3.0-or-later
#include "IntentRouter.h"

namespace IntentRouter {

// Passes a decision through rules that each return at once, so their order is their priority. The
// switched-off check comes before the decision is looked at, and an empty decision leaves before
// it would be dereferenced. Only a command consults the permission and the selection.
RoutedSpeechAction route(const std::optional<IntentDecision> &decision, const IntentRoutingContext &context)
{
    if (!context.detectionEnabled)
        return RoutedSpeechAction::paste(QStringLiteral("Intent detection disabled"), false);
    if (!decision)
        return RoutedSpeechAction::paste(QStringLiteral("Intent unavailable — dictated literally"), true);
    // Exactly 0.8 is acted on. The reason shows two rounded decimals, so 0.796 is refused although
    // it reads 0.80.
    if (!(decision->confidence() >= minimumActionableConfidence))
        return RoutedSpeechAction::paste(
            QStringLiteral("Low confidence (%1) — dictated literally").arg(decision->confidence(), 0, 'f', 2), true);
    switch (decision->intent()) {
    case SpeechIntent::dictate:
        return RoutedSpeechAction::paste(decision->reason(), decision->literalTranscript());
    case SpeechIntent::conversation:
        return RoutedSpeechAction::answerConversation(decision->reason());
    case SpeechIntent::command:
        if (!context.accessibilityTrusted)
            return RoutedSpeechAction::paste(QStringLiteral("Accessibility unavailable — dictated literally"), true);
        if (!context.hasSelection)
            return RoutedSpeechAction::paste(QStringLiteral("No selected text — dictated literally"), true);
        return RoutedSpeechAction::rewriteSelection(decision->reason());
    }
    // Each intent returns above, so a new one needs its own case.
    Q_UNREACHABLE();
}

}
