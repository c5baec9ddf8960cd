// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisLib/intent/SpeechIntentClassifier.h>

#include <QuorvantisFoundation/SharedTask.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPromise>

#include <gtest/gtest.h>

#include <memory>

// A chat transport for a standalone engine whose requests wait until the test answers them,
// oldest first.
class HeldChatTransport {
public:
    // The transport refers to this object, which must outlive every request.
    SpeechIntentClassifier::Transport transport()
    {
        return [this](HttpRequest request) {
            requests.append(request);
            auto promise = std::make_shared<QPromise<HttpReply>>();
            promise->start();
            waiting.append(promise);
            return awaitedReply(promise->future());
        };
    }

    // A chat-completions reply whose first choice says `content`.
    static QByteArray chatReply(const QString &content)
    {
        const QJsonObject message{{QStringLiteral("content"), content}};
        return QJsonDocument(
                   QJsonObject{{QStringLiteral("choices"), QJsonArray{QJsonObject{{QStringLiteral("message"), message}}}}})
            .toJson(QJsonDocument::Compact);
    }

    // Answers the oldest waiting request with a reply whose first choice says `content`.
    void answer(int status, const QString &content)
    {
        ASSERT_FALSE(waiting.isEmpty());
        const std::shared_ptr<QPromise<HttpReply>> promise = waiting.takeFirst();
        promise->addResult(HttpReply{status, chatReply(content), {}});
        promise->finish();
    }

    QList<HttpRequest> requests;
    QList<std::shared_ptr<QPromise<HttpReply>>> waiting;

private:
    static QCoro::Task<HttpReply> awaitedReply(QFuture<HttpReply> reply)
    {
        const SharedTask<HttpReply> held(reply);
        HttpReply settled = co_await held;
        co_return settled;
    }
};
