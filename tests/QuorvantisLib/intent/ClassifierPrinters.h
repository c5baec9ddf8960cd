// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisLib/intent/SpeechIntentClassifier.h>

#include <ostream>

// Failure messages show the classifier's outcomes as text instead of bytes.

inline void PrintTo(const IntentDecision &decision, std::ostream *out)
{
    *out << "decision(" << toString(decision.intent()).toStdString() << ", " << decision.confidence() << ", \""
         << decision.reason().toStdString() << "\", literal=" << decision.literalTranscript() << ')';
}

// GoogleTest finds PrintTo by argument-dependent lookup, so it must stay in the namespace of the
// type it prints. It is inline because several test sources may include this header.
inline void PrintTo(const ClassifierUnavailable &unavailable, std::ostream *out)
{
    *out << "unavailable(\"" << unavailable.message.toStdString() << "\")";
}

// Quotes make an empty or space-padded answer visible in a failure message.
inline void PrintTo(const ConversationAnswer &answer, std::ostream *out)
{
    *out << "answer(\"" << answer.text.toStdString() << "\")";
}
