// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SpeechIntent.h"

#include <QuorvantisPlatform/network/HttpClient.h>

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

class Scheduler;

// Where the own-key chat requests go, and the authorities trusted for it besides the system's.
struct ChatCompletionsEndpoint {
    QUrl url = QUrl(QStringLiteral("https://api.openai.com/v1/chat/completions"));
    QList<QSslCertificate> extraCertificateAuthorities;
};

// Why a request to the model gave nothing usable: a short sentence with no secret in it.
struct ClassifierUnavailable {
    QString message;

    bool operator==(const ClassifierUnavailable &) const = default;
};

// The model's answer to a spoken question, trimmed and never empty.
struct ConversationAnswer {
    QString text;

    bool operator==(const ConversationAnswer &) const = default;
};

// The intent the model found in a transcript, or why it found none.
using IntentClassificationOutcome = std::variant<IntentDecision, ClassifierUnavailable>;
// The model's answer to a question, or why there is none.
using ConversationAnswerOutcome = std::variant<ConversationAnswer, ClassifierUnavailable>;

// The standalone mode's small client of the chat-completions API with the user's own key: it asks
// a model which intent a transcript carries when the local screen leaves it open, and answers a
// spoken question in plain text. Neither operation throws: every failure is an unavailable
// outcome, so the caller can fall back. Keeps no state between calls; the key is looked up afresh
// for every request, and the time-out bounds the exchange once the key is known. Main thread
// only; several calls may run at once.
class SpeechIntentClassifier {
public:
    // The own key, or an empty text when there is none; a lookup that fails throws, with a
    // sentence that names no secret.
    using ApiKeyProvider = std::function<QCoro::Task<QString>()>;
    // One HTTP exchange: the reply whatever its status, or an exception when there is none.
    using Transport = std::function<QCoro::Task<HttpReply>(HttpRequest)>;

    static constexpr std::chrono::milliseconds classificationTimeout{2500};
    static constexpr std::chrono::milliseconds conversationTimeout{10000};

    // Without a transport every request is one HttpClient exchange on `scheduler` (the main
    // thread's), which must outlive the requests.
    SpeechIntentClassifier(ApiKeyProvider apiKeyProvider, Scheduler &scheduler, Transport transport = {},
                           ChatCompletionsEndpoint endpoint = {});

    const ChatCompletionsEndpoint &endpoint() const { return m_endpoint; }

    // The classifier must outlive both operations.
    QCoro::Task<IntentClassificationOutcome> classify(QString transcript, bool hasSelection, QString model,
                                                      std::chrono::milliseconds timeout) const;
    QCoro::Task<ConversationAnswerOutcome> answer(QString question, QString model,
                                                  std::chrono::milliseconds timeout) const;

    // Compact JSON. The transcript travels as a JSON value inside the user message, never as
    // free text, and unchanged, like the question.
    static QByteArray classificationRequestBody(const QString &transcript, bool hasSelection, const QString &model);
    static QByteArray conversationRequestBody(const QString &question, const QString &model);
    // The decision in the first choice's message content; none unless the content is an object
    // with exactly one of the three intents, a numeric confidence and a textual reason.
    static std::optional<IntentDecision> parseDecision(const QByteArray &responseData);

private:
    // The reply body of a 2xx status, or the failure message.
    using TransportResult = std::variant<QByteArray, ClassifierUnavailable>;

    // The trimmed key, never empty, or why there is none.
    using KeyResult = std::variant<QString, ClassifierUnavailable>;
    QCoro::Task<KeyResult> apiKey() const;
    QCoro::Task<TransportResult> send(QByteArray body, QString apiKey, std::chrono::milliseconds timeout) const;

    const ApiKeyProvider m_apiKeyProvider;
    const Transport m_transport;
    const ChatCompletionsEndpoint m_endpoint;
};
