// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/SharedTask.h>
#include <QuorvantisPlatform/network/HostedSocket.h>
#include <QuorvantisPlatform/network/HostedSocketInbox.h>
#include <QuorvantisPlatform/network/HttpTransferError.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

// A WebSocket connection in memory: it records what was sent and how it was closed, delivers the
// messages a test gives it, and completes sends at once, or holds them until released (never,
// when the test does not), or fails them.
class FakeHostedSocket final : public HostedSocket {
public:
    struct Close {
        quint16 code = 0;
        QString reason;
        bool operator==(const Close &) const = default;
    };

    explicit FakeHostedSocket(HostedSocketRequest request = {}) : request(std::move(request)) {}

    // Every message handed to send(), in order, whether or not its send completed.
    std::vector<HostedSocketMessage> sent;
    // Sends completed successfully.
    int completedSends = 0;
    // While true, sends wait for releaseSends().
    bool holdSends = false;
    // The next send fails with this.
    std::optional<HttpTransferError> failNextSend;

    const HostedSocketRequest request;
    bool resumed = false;
    std::optional<Close> closed;

    void resume() override { resumed = true; }

    QCoro::Task<void> send(HostedSocketMessage message) override
    {
        sent.push_back(std::move(message));
        if (failNextSend) {
            const HttpTransferError failure = *std::exchange(failNextSend, std::nullopt);
            throw failure;
        }
        const int ticket = m_sendsStarted++;
        while (holdSends && ticket >= m_sendsReleased) {
            if (m_inbox.failure())
                throw *m_inbox.failure();
            const SharedTask<void> changed(m_inbox.nextChange());
            co_await changed;
        }
        if (m_inbox.failure())
            throw *m_inbox.failure();
        ++completedSends;
    }

    QCoro::Task<HostedSocketMessage> receive() override { return m_inbox.receive(); }

    void cancel(quint16 code, const QString &reason) override
    {
        if (!closed)
            closed = Close{code, reason};
        drop(HttpTransferError(HttpTransferError::Case::closed));
    }

    // The peer sends `message`.
    void deliver(HostedSocketMessage message) { m_inbox.deliver(std::move(message)); }
    void deliver(const QString &text) { deliver(HostedSocketMessage::text(text)); }
    // The connection ends with `failure`: waiting and later sends and receives fail with it.
    void drop(HttpTransferError failure = HttpTransferError(HttpTransferError::Case::network,
                                                            HttpTransferError::Condition::connectionLost))
    {
        m_inbox.fail(std::move(failure));
    }
    // Lets every send held so far complete.
    void releaseSends()
    {
        m_sendsReleased = m_sendsStarted;
        m_inbox.announce();
    }
    // Whether a receive() waits for the next message, which means every delivered one was taken.
    bool isReceiving() const { return m_inbox.isReceiving(); }
    // Texts of the text messages sent, in order.
    QStringList sentTexts() const
    {
        QStringList texts;
        for (const HostedSocketMessage &message : sent) {
            if (message.kind == HostedSocketMessage::Kind::text)
                texts.append(QString::fromUtf8(message.data));
        }
        return texts;
    }

private:
    int m_sendsStarted = 0;
    int m_sendsReleased = 0;
    HostedSocketInbox m_inbox;
};

// Hands out FakeHostedSockets and keeps every one it made.
struct FakeHostedSockets {
    std::vector<std::shared_ptr<FakeHostedSocket>> made;
    // Sets up each socket before it is handed out (to hold or fail its first send).
    std::function<void(FakeHostedSocket &)> prepare;

    HostedSocketFactory factory()
    {
        return [this](const HostedSocketRequest &request) {
            made.push_back(std::make_shared<FakeHostedSocket>(request));
            if (prepare)
                prepare(*made.back());
            return made.back();
        };
    }
    FakeHostedSocket &last() { return *made.back(); }
};
