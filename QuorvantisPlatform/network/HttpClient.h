// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/Cancellation.h>

#include <QByteArray>
#include <QList>
#include <QUrl>

#include <qcorotask.h>

#include <chrono>
#include <limits>
#include <memory>
#include <utility>

class QNetworkAccessManager;
class Scheduler;

struct HttpRequest {
    QUrl url;
    QByteArray method = "GET";
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // The whole request, connecting and every byte of the reply included.
    std::chrono::milliseconds timeout = std::chrono::seconds(60);
    // The reply body is counted as it arrives and the transfer stopped past this many bytes.
    qint64 maximumReplyBytes = std::numeric_limits<qint64>::max();
    // Refuse, before connecting, a URL whose host is not 127.0.0.1 or ::1.
    bool loopbackOnly = false;
};

struct HttpReply {
    int status = 0;
    QByteArray body;
};

// An HTTP client with nothing shared and nothing implicit: its own connections, no proxy (the
// *_proxy variables are ignored), no cookies, no cache, no credentials, redirects returned as
// they are instead of followed, and bodies neither requested nor inflated compressed. Lives on
// the thread of its scheduler, which must outlive it and its requests.
class HttpClient {
public:
    explicit HttpClient(Scheduler &scheduler);
    HttpClient(const HttpClient &) = delete;
    HttpClient &operator=(const HttpClient &) = delete;
    ~HttpClient();

    // The reply, whatever its status. Throws HttpTransferError when there is none, and
    // CancellationError once cancel() was called.
    QCoro::Task<HttpReply> send(HttpRequest request);

    // Later requests fail with HttpTransferError::closed; running ones finish.
    void close();
    // Closes the client and stops its running requests; they and later ones end in
    // CancellationError. Called on the client's thread.
    void cancel();

private:
    Scheduler &m_scheduler;
    std::shared_ptr<QNetworkAccessManager> m_manager;
    CancellationSource m_cancellation;
    bool m_closed = false;
};
