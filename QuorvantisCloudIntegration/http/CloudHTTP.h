// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CloudHTTPSession.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QUrl>

#include <qcorotask.h>

#include <memory>
#include <optional>

// How every request to the hosted service is sent and its answer accepted. No state of its own:
// callers own their sessions and requests.
namespace CloudHTTP {

// A new transport on the scheduler's thread; nothing is shared with any other. Invalidating it
// stops its running requests. Its requests run under `limits`.
std::unique_ptr<CloudHTTPSession> session(Scheduler &scheduler, QList<QSslCertificate> loopbackAuthorities = {},
                                          CloudHTTPSession::Limits limits = CloudHTTPSession::accountLimits);

// The body of a 2xx answer to `request`, of at most `limit` bytes, within the session's limits. `receiptForTokenEndpoint` is
// the token endpoint's URL when the caller talks to it. The session is used only while the
// request starts; the request's own token cancels it.
// Throws: HttpTransferError as it comes (connection, time-out, TLS); CancellationError; ProductError
// "The hosted API returned an unexpected response." for a declared length above `limit` and "The
// hosted API response exceeded its limit." when more than `limit` bytes arrive; CloudHTTPFailure
// for any other status, 3xx included (no redirect is followed). Nothing is retried here; a refusal
// of the request's bearer token is told to the session's credential refusal observer first.
QCoro::Task<QByteArray> send(HttpRequest request, CloudHTTPSession &session, qint64 limit,
                             std::optional<QUrl> receiptForTokenEndpoint = std::nullopt);

// An application/x-www-form-urlencoded body: the pairs ordered by the bytes of their keys, every
// byte outside letters, digits, "-", ".", "_" and "~" percent-encoded (a space is "%20", "+" is
// "%2B"). No pairs give an empty body.
QByteArray form(const QMap<QString, QString> &fields);

} // namespace CloudHTTP
