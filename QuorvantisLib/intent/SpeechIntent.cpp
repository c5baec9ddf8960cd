// SPDX-License-Identifier: GPL-3.0-or-later
#include "SpeechIntent.h"

#include <QuorvantisFoundation/Graphemes.h>
#include <QuorvantisFoundation/RawValues.h>
#include <QuorvantisFoundation/WhiteSpace.h>

#include <algorithm>
#include <cmath>

namespace {
// Translates both enums to and from text with one table each, read in either direction, and brings
// each decision's values into range. The intent names are also what the classifier's reply is
// matched against, so they must agree with its prompt and schema. An enumerator added to either
// enum needs a row and a larger table size.
constexpr RawValueTable<SpeechIntent, 3> kIntents { {
    { SpeechIntent::dictate, "dictate" },
    { SpeechIntent::conversation, "conversation" },
    { SpeechIntent::command, "command" },
} };

constexpr RawValueTable<IntentDecisionOrigin, 2> kOrigins { {
    { IntentDecisionOrigin::localScreen, "localScreen" },
    { IntentDecisionOrigin::classifier, "classifier" },
} };
}

QList<SpeechIntent> allSpeechIntents()
{
    return casesOf(kIntents);
}

QString toString(SpeechIntent intent)
{
    return rawValueOf(kIntents, intent);
}

std::optional<SpeechIntent> speechIntentFromString(const QString &rawValue)
{
    return valueOfRaw(kIntents, rawValue);
}

QString toString(IntentDecisionOrigin origin)
{
    return rawValueOf(kOrigins, origin);
}

std::optional<IntentDecisionOrigin> intentDecisionOriginFromString(const QString &rawValue)
{
    return valueOfRaw(kOrigins, rawValue);
}

// Infinity becomes 0 instead of being clamped to 1, while 1.4 becomes 1. Trimming comes before the
// cut, so outer white space takes none of the 200 characters.
IntentDecision::IntentDecision(SpeechIntent intent, double confidence, const QString &reason, bool literalTranscript)
    : m_intent(intent)
    , m_confidence(std::isfinite(confidence) ? std::clamp(confidence, 0.0, 1.0) : 0.0)
    , m_reason(leadingGraphemes(trimmedOfUnicodeWhiteSpace(reason), maximumReasonLength).toString())
    , m_literalTranscript(literalTranscript)
{
}
