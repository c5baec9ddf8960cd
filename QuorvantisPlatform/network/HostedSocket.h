// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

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
#include <utility>

// One message of a WebSocket connection.
struct HostedSocketMessage {
    enum class Kind { text, binary };

    Kind kind = Kind::text;
    QByteArray data;   // UTF-8 for text

    static HostedSocketMessage text(const QString &text) { return {Kind::text, text.toUtf8()}; }
    static HostedSocketMessage binary(QByteArray data) { return {Kind::binary, std::move(data)}; }
    bool operator==(const HostedSocketMessage &) const = default;
};

// What opens a connection: the address, the headers the caller adds, the authorities trusted
// besides the system's (verification stays on), how long the opening handshake may take and the
// largest message (and frame) the connection takes in.
struct HostedSocketRequest {
    QUrl url;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QList<QSslCertificate> extraCertificateAuthorities;
    std::chrono::milliseconds handshakeLimit{std::chrono::seconds(10)};
    // None: the WebSocket library's own limits. A larger message ends the connection with
    // HttpTransferError::oversized.
    std::optional<qint64> maximumMessageBytes;
};

// A WebSocket connection seen as a service. Lives on the thread that uses it. Failures are
// HttpTransferError, with sentences of our own.
class HostedSocket {
public:
    virtual ~HostedSocket() = default;

    // Starts the opening handshake; sends made before it completes wait for it.
    virtual void resume() = 0;
    // Completes once the whole frame was written to the connection; throws when the connection
    // fails or closes first.
    virtual QCoro::Task<void> send(HostedSocketMessage message) = 0;
    // The next message received, in arrival order; throws when the connection fails or closes.
    virtual QCoro::Task<HostedSocketMessage> receive() = 0;
    // Closes the connection with `code` and `reason`; every waiting send and receive fails.
    virtual void cancel(quint16 code, const QString &reason) = 0;
};

using HostedSocketFactory = std::function<std::shared_ptr<HostedSocket>(const HostedSocketRequest &)>;
