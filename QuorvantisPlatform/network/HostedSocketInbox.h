// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "HostedSocket.h"
#include "HttpTransferError.h"

#include <QuorvantisFoundation/ChangeNotice.h>

#include <deque>
#include <optional>

// The receiving side of a HostedSocket: the messages that arrived and not yet taken, the failure
// that ended the connection (the first one stands), and the notice of every change, which the
// socket's sends wait on too. One thread only.
class HostedSocketInbox {
public:
    void deliver(HostedSocketMessage message);
    void fail(HttpTransferError failure);
    const std::optional<HttpTransferError> &failure() const { return m_failure; }

    // The next message, in arrival order; throws the failure once none is left.
    QCoro::Task<HostedSocketMessage> receive();
    // Whether a receive() waits, so every delivered message was taken.
    bool isReceiving() const { return m_waitingReceives > 0; }

    // Completes at the next announce().
    QFuture<void> nextChange() { return m_change.next(); }
    void announce() { m_change.announce(); }

private:
    std::deque<HostedSocketMessage> m_received;
    std::optional<HttpTransferError> m_failure;
    int m_waitingReceives = 0;
    ChangeNotice m_change;
};
