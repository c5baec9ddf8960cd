// SPDX-License-Identifier: GPL-3.0-or-later
#include "CloudHTTP.h"

#include "CloudHTTPFailure.h"
#include "TokenIssuanceReceipt.h"

#include <QuorvantisPlatform/network/HttpTransferError.h>
#include <QuorvantisProduct/model/ProductError.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// The service's error code: {"error":"CODE"} or {"error":{"code":"CODE"}}.
std::optional<QString> serviceCodeIn(const QByteArray &body)
{
    // Text that is not JSON, or whose top level is not an object, parses to an empty object, so a
    // proxy's HTML error page ends in nullopt here instead of an exception.
    const QJsonValue error = QJsonDocument::fromJson(body).object().value(QStringLiteral("error"));
    if (error.isString())
        return error.toString();
    const QJsonValue code = error.toObject().value(QStringLiteral("code"));
    if (code.isString())
        return code.toString();
    return std::nullopt;
}

struct SentRequest {
    QUrl url;
    QByteArray method;
    // The access token of an account call, as its "Authorization" header carries it.
    std::optional<QString> bearer;
};

// The header name matches in any case, but the value must begin with exactly "Bearer " and one
// space: "Bearer abc" gives "abc", while "bearer abc" gives nothing. The first matching header
// wins.
std::optional<QString> bearerTokenOf(const HttpRequest &request)
{
    static const QByteArray scheme = "Bearer ";
    for (const auto &[name, value] : request.headers) {
        if (name.compare("Authorization", Qt::CaseInsensitive) == 0 && value.startsWith(scheme))
            return QString::fromUtf8(value.mid(scheme.size()));
    }
    return std::nullopt;
}

// Only a rate-limited POST to the token endpoint can prove that no token was issued.
bool provesNoTokenIssued(const SentRequest &request, const HttpReply &reply, const std::optional<QUrl> &tokenEndpoint)
{
    // These tests come before the decoding, so a body from another address, method or status is
    // not read as a receipt, whatever it contains.
    if (!tokenEndpoint || request.url != *tokenEndpoint || request.method != "POST" || reply.status != 429)
        return false;
    const std::optional<TokenIssuanceReceipt> receipt = TokenIssuanceReceipt::decode(reply.body);
    return receipt && receipt->provesNoTokenIssued();
}

} // namespace

std::unique_ptr<CloudHTTPSession> CloudHTTP::session(Scheduler &scheduler, QList<QSslCertificate> loopbackAuthorities,
                                                     CloudHTTPSession::Limits limits)
{
    return std::make_unique<CloudHTTPSession>(scheduler, std::move(loopbackAuthorities), limits);
}

QCoro::Task<QByteArray> CloudHTTP::send(HttpRequest request, CloudHTTPSession &session, qint64 limit,
                                        std::optional<QUrl> receiptForTokenEndpoint)
{
    // Taken before the request is moved into the transport below; afterwards its URL, method and
    // headers can no longer be relied on.
    const SentRequest sent{request.url, request.method, bearerTokenOf(request)};
    // Copied now: the session is used only while the request starts.
    const CloudHTTPSession::CredentialRefusalObserver refusalObserver = session.credentialRefusalObserver();
    // A QCoro task starts running when it is created, so both uses of the session are over before
    // the first suspension.
    QCoro::Task<HttpReply> transfer = session.client().send(session.prepared(std::move(request), limit));
    HttpReply reply;
    try {
        reply = co_await std::move(transfer);
    } catch (const HttpTransferError &error) {
        if (error.errorCase() == HttpTransferError::Case::declaredOversized)
            throw ProductError(QStringLiteral("The hosted API returned an unexpected response."));
        if (error.errorCase() == HttpTransferError::Case::oversized)
            throw ProductError(QStringLiteral("The hosted API response exceeded its limit."));
        throw;
    }
    if (reply.status >= 200 && reply.status <= 299)
        co_return reply.body;
    CloudHTTPFailure failure(reply.status, serviceCodeIn(reply.body), provesNoTokenIssued(sent, reply, receiptForTokenEndpoint),
                             receiptForTokenEndpoint && sent.url == *receiptForTokenEndpoint);
    // A request without a bearer header has no token to report, so its 401 reaches the caller only
    // as the exception. The observer runs before the throw, so the refusal is already known when
    // the caller handles the failure.
    if (refusalObserver && sent.bearer && failure.refusesCredential())
        refusalObserver(*sent.bearer);
    throw failure;
}

QByteArray CloudHTTP::form(const QMap<QString, QString> &fields)
{
    // The map's own order will not do: QString compares UTF-16 units, which puts U+1F600 (starting
    // D83D) before U+FF5E, while their UTF-8 bytes (F0 and EF) order them the other way.
    std::vector<std::pair<QByteArray, QByteArray>> pairs;
    for (auto field = fields.cbegin(); field != fields.cend(); ++field)
        pairs.emplace_back(field.key().toUtf8(), field.value().toUtf8());
    // QByteArray orders by unsigned bytes, which is the order of the keys' UTF-8.
    std::sort(pairs.begin(), pairs.end());
    QByteArray body;
    for (const auto &[name, value] : pairs) {
        if (!body.isEmpty())
            body += '&';
        // The separators are added after encoding, so an "&" or "=" inside a field cannot be taken
        // for one: a → "1&2" and b → "x y" give "a=1%262&b=x%20y".
        body += name.toPercentEncoding() + '=' + value.toPercentEncoding();
    }
    return body;
}
