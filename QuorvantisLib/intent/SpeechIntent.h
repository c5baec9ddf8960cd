// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>

#include <optional>

// What the speaker wanted of a finished transcript: the words typed out, an answer to a question,
// or the selected text of the front application rewritten.
enum class SpeechIntent { dictate, conversation, command };

QList<SpeechIntent> allSpeechIntents();
QString toString(SpeechIntent intent);
// Only "dictate", "conversation" and "command", in that letter case, name an intent.
std::optional<SpeechIntent> speechIntentFromString(const QString &rawValue);

// Which stage decided: the local screen or the classifier. Written into the log lines.
enum class IntentDecisionOrigin { localScreen, classifier };

QString toString(IntentDecisionOrigin origin);
std::optional<IntentDecisionOrigin> intentDecisionOriginFromString(const QString &rawValue);

// One decision about a transcript. Every decision is made through the constructor, which keeps
// the confidence within 0 to 1 (not finite: 0) and the reason trimmed and at most 200
// user-perceived characters long.
class IntentDecision {
public:
    static constexpr qsizetype maximumReasonLength = 200;

    IntentDecision(SpeechIntent intent, double confidence, const QString &reason, bool literalTranscript);

    SpeechIntent intent() const { return m_intent; }
    double confidence() const { return m_confidence; }
    const QString &reason() const { return m_reason; }
    // The raw transcript, not the processed text, is to be typed out.
    bool literalTranscript() const { return m_literalTranscript; }

    bool operator==(const IntentDecision &) const = default;

private:
    SpeechIntent m_intent;
    double m_confidence;
    QString m_reason;
    bool m_literalTranscript;
};

// What the router knows besides the decision.
struct IntentRoutingContext {
    bool detectionEnabled = false;
    // A text selection was captured when the recording started.
    bool hasSelection = false;
    // The process holds the accessibility permission now.
    bool accessibilityTrusted = false;

    bool operator==(const IntentRoutingContext &) const = default;
};

// What text finishing does with a transcript. It carries only the reason: the executor holds the
// transcript and the processed text.
class RoutedSpeechAction {
public:
    enum class Kind { paste, answerConversation, rewriteSelection };

    // Types out the processed text, or the raw transcript when `literalRawTranscript`.
    static RoutedSpeechAction paste(QString reason, bool literalRawTranscript)
    {
        return RoutedSpeechAction(Kind::paste, std::move(reason), literalRawTranscript);
    }
    static RoutedSpeechAction answerConversation(QString reason)
    {
        return RoutedSpeechAction(Kind::answerConversation, std::move(reason), false);
    }
    static RoutedSpeechAction rewriteSelection(QString reason)
    {
        return RoutedSpeechAction(Kind::rewriteSelection, std::move(reason), false);
    }

    Kind kind() const { return m_kind; }
    const QString &reason() const { return m_reason; }
    bool literalRawTranscript() const { return m_literalRawTranscript; }

    bool operator==(const RoutedSpeechAction &) const = default;

private:
    RoutedSpeechAction(Kind kind, QString reason, bool literalRawTranscript)
        : m_kind(kind), m_reason(std::move(reason)), m_literalRawTranscript(literalRawTranscript) {}

    Kind m_kind;
    QString m_reason;
    bool m_literalRawTranscript;
};
