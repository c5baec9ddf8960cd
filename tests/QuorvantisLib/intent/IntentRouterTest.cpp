// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisLib/intent/IntentRouter.h>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace IntentRouterTest {

TEST(IntentRouter, ActsOnlyOnAConfidentDecisionItCanCarryOutAndElseDictatesLiterally)
{
    const IntentRoutingContext everything{.detectionEnabled = true, .hasSelection = true, .accessibilityTrusted = true};
    const IntentDecision command(SpeechIntent::command, 0.9, u"Rewrite request"_s, false);
    const struct {
        const char *name;
        std::optional<IntentDecision> decision;
        IntentRoutingContext context;
        RoutedSpeechAction action;
    } cases[] = {
        {"detection off", command, {.detectionEnabled = false, .hasSelection = true, .accessibilityTrusted = true},
         RoutedSpeechAction::paste(u"Intent detection disabled"_s, false)},
        {"no decision", std::nullopt, everything, RoutedSpeechAction::paste(u"Intent unavailable — dictated literally"_s, true)},
        {"confidence 0.79", IntentDecision(SpeechIntent::command, 0.79, u"Rewrite"_s, false), everything,
         RoutedSpeechAction::paste(u"Low confidence (0.79) — dictated literally"_s, true)},
        {"confidence 0.5", IntentDecision(SpeechIntent::conversation, 0.5, u"Question"_s, false), everything,
         RoutedSpeechAction::paste(u"Low confidence (0.50) — dictated literally"_s, true)},
        {"confidence exactly 0.8", IntentDecision(SpeechIntent::conversation, 0.8, u"Question"_s, false), everything,
         RoutedSpeechAction::answerConversation(u"Question"_s)},
        {"dictation, literal", IntentDecision(SpeechIntent::dictate, 0.95, u"Plain words"_s, true), everything,
         RoutedSpeechAction::paste(u"Plain words"_s, true)},
        {"dictation, processed", IntentDecision(SpeechIntent::dictate, 0.95, u"Plain words"_s, false), everything,
         RoutedSpeechAction::paste(u"Plain words"_s, false)},
        {"conversation without selection or trust", IntentDecision(SpeechIntent::conversation, 1, u"Question"_s, false),
         {.detectionEnabled = true, .hasSelection = false, .accessibilityTrusted = false},
         RoutedSpeechAction::answerConversation(u"Question"_s)},
        {"command without trust", command, {.detectionEnabled = true, .hasSelection = true, .accessibilityTrusted = false},
         RoutedSpeechAction::paste(u"Accessibility unavailable — dictated literally"_s, true)},
        {"command without selection", command, {.detectionEnabled = true, .hasSelection = false, .accessibilityTrusted = true},
         RoutedSpeechAction::paste(u"No selected text — dictated literally"_s, true)},
        {"command with both", command, everything, RoutedSpeechAction::rewriteSelection(u"Rewrite request"_s)},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const RoutedSpeechAction action = IntentRouter::route(testCase.decision, testCase.context);
        EXPECT_EQ(action.kind(), testCase.action.kind());
        EXPECT_EQ(action.reason(), testCase.action.reason());
        EXPECT_EQ(action.literalRawTranscript(), testCase.action.literalRawTranscript());
    }
}

}
