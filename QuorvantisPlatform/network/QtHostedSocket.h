// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "HostedSocket.h"
#include "HostedSocketInbox.h"
#include "HttpTransferError.h"

#include <QuorvantisFoundation/Scheduler.h>

#include <QObject>
#include <QWebSocket>

#include <memory>

// HostedSocket on QWebSocket: no proxy, the system's authorities and the request's own, the
// opening handshake limited by the request on `scheduler`, which must outlive the socket, and the
// request's message limit (Qt closes the connection with 1009 past it). An answer to the opening
// handshake other than 101, a redirect included, fails the connection with
// HttpTransferError::Case::upgradeRefused and the answer's status. A send is done when the
// connection has taken every byte of its frames (counted through QWebSocket::bytesWritten), so a
// peer that stops reading stalls it.
class QtHostedSocket final : public QObject, public HostedSocket {
public:
    QtHostedSocket(Scheduler &scheduler, HostedSocketRequest request);
    ~QtHostedSocket() override;

    void resume() override;
    QCoro::Task<void> send(HostedSocketMessage message) override;
    QCoro::Task<HostedSocketMessage> receive() override;
    void cancel(quint16 code, const QString &reason) override;

    // Makes sockets of this kind on `scheduler`'s thread.
    static HostedSocketFactory factory(Scheduler &scheduler);

private:
    enum class State { idle, opening, open, ended };

    void fail(HttpTransferError error);
    // Bytes on the wire of a message with `payloadBytes`, as QWebSocket frames it from a client.
    qint64 wireBytes(qint64 payloadBytes) const;

    Scheduler &m_scheduler;
    HostedSocketRequest m_request;
    QWebSocket m_socket;
    State m_state = State::idle;
    ScheduledTimer m_handshakeLimit;
    qint64 m_queuedBytes = 0;
    qint64 m_writtenBytes = 0;
    // Announced at every change of state, of the messages received or of the written count.
    HostedSocketInbox m_inbox;
};
