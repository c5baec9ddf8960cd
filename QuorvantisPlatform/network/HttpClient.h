// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/Cancellation.h>

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QSslCertificate>
#include <QUrl>

#include <qcorotask.h>

#include <chrono>
#include <functional>
#include <limits>
#include <optional>
#include <memory>
#include <utility>

class Scheduler;

// What a streamed reply announced before its body: its status, Content-Length (-1 when none) and
// header fields as received.
struct HttpReplyHead {
    int status = 0;
    qint64 announcedLength = -1;
    QList<std::pair<QByteArray, QByteArray>> headers;
};

struct HttpRequest {
    QUrl url;
    QByteArray method = "GET";
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // When given, the body is read from here instead of `body`, as it is sent, so that a large
    // file is never held in memory; sent with its size() as the Content-Length. For idempotent
    // methods only: a request Qt sends again reads the device again from its start.
    std::shared_ptr<QIODevice> bodyDevice;
    // The whole request, connecting and every byte of the reply included.
    std::chrono::milliseconds timeout = std::chrono::seconds(60);
    // The longest wait for more data; `timeout` when not given. Both limits run on the client's
    // scheduler.
    std::optional<std::chrono::milliseconds> idleTimeout;
    // The reply body is counted as it arrives and the transfer stopped at the first byte past this
    // many (HttpTransferError::oversized). A capped reply is read through a buffer of at most the
    // cap and one byte (64 KiB for a larger cap), and no more than the cap and one byte of an
    // oversized body is ever taken in.
    qint64 maximumReplyBytes = std::numeric_limits<qint64>::max();
    // Refuse a reply whose Content-Length is above maximumReplyBytes when its headers arrive,
    // before any body byte is read (HttpTransferError::declaredOversized).
    bool refusesDeclaredOversize = false;
    // Stops this request only, which then ends in CancellationError.
    CancellationToken cancellation;
    // Refuse, before connecting, a URL whose host is not 127.0.0.1 or ::1.
    bool loopbackOnly = false;
    // When given, a redirect is followed if this answers true for its target, and otherwise ends
    // the transfer in HttpTransferError::redirectRefused. Without it, redirects are returned.
    std::function<bool(const QUrl &)> allowsRedirect;
    // When given, the reply body is handed here piece by piece as it arrives instead of being
    // collected; answering false stops the transfer with HttpTransferError::stoppedByReceiver.
    std::function<bool(const HttpReplyHead &, QByteArrayView)> receiveBody;
    // Trusted for this request besides the system's authorities; verification stays on.
    QList<QSslCertificate> extraCertificateAuthorities;
};

struct HttpReply {
    int status = 0;
    QByteArray body;   // empty when the request had a receiveBody
    QList<std::pair<QByteArray, QByteArray>> headers;   // as received
};

// An HTTP client with nothing shared and nothing implicit: connections of each request's own, no proxy (the
// *_proxy variables are ignored), no cookies, no cache, no credentials, redirects returned as
// they are instead of followed, bodies neither requested nor inflated compressed, and a request
// that is not idempotent never sent a second time. Lives on the thread of its scheduler, which
// must outlive it and its requests. Several requests may run at once.
class HttpClient {
public:
    explicit HttpClient(Scheduler &scheduler);
    HttpClient(const HttpClient &) = delete;
    HttpClient &operator=(const HttpClient &) = delete;
    ~HttpClient();

    // The reply, whatever its status. Throws HttpTransferError when there is none, and
    // CancellationError once cancel() was called or the request's own token was cancelled.
    QCoro::Task<HttpReply> send(HttpRequest request);

    // Later requests fail with HttpTransferError::closed; running ones finish.
    void close();
    // Closes the client and stops its running requests; they and later ones end in
    // CancellationError. Called on the client's thread.
    void cancel();

private:
    Scheduler &m_scheduler;
    CancellationSource m_cancellation;
    bool m_closed = false;
};
