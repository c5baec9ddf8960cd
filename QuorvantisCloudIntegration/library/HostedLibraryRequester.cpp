// SPDX-License-Identifier: GPL-3.0-or-later
#include "HostedLibraryRequester.h"

#include <QuorvantisCloudIntegration/http/CloudHTTP.h>
#include <QuorvantisProduct/model/ProductError.h>

#include <QJsonDocument>
#include <QUrl>

namespace {

// Sends one Library request as a coroutine: it checks the path, obtains a credential if none was
// given, builds the URL and hands the request to CloudHTTP::send. Dot segments are refused up
// front because percent-encoding leaves "." and ".." as they are, and in a URL they would mean
// another path.
void checkSegments(const QStringList &path)
{
    for (const QString &segment : path) {
        if (segment.isEmpty() || segment == u"." || segment == u"..")
            throw ProductError(QStringLiteral("The recording identifier is invalid."));
    }
}

// The base must already end in its separator, as "/" goes only between segments: the path
// {"recordings", "a/b"} with the query limit = 5 appends recordings/a%2Fb?limit=5.
QUrl requestUrl(const APIBase &api, const QStringList &path, const HostedLibraryRequester::QueryItems &query)
{
    QByteArray text = api.absoluteString().toUtf8();
    for (qsizetype index = 0; index < path.size(); ++index) {
        if (index > 0)
            text += '/';
        text += QUrl::toPercentEncoding(path[index]);
    }
    for (qsizetype index = 0; index < query.size(); ++index) {
        text += index == 0 ? '?' : '&';
        text += QUrl::toPercentEncoding(query[index].first) + '=' + QUrl::toPercentEncoding(query[index].second);
    }
    const QUrl url = QUrl::fromEncoded(text, QUrl::StrictMode);
    if (!url.isValid())
        throw ProductError(QStringLiteral("The hosted API address is invalid."));
    return url;
}

} // namespace

QCoro::Task<QByteArray> HostedLibraryRequester::request(QStringList path, QByteArray method, std::optional<QJsonObject> body,
                                                        QueryItems query, std::optional<HostedAccessCredential> credential,
                                                        CancellationToken cancellation)
{
    checkSegments(path);
    const std::weak_ptr<int> alive = m_lifetime;
    const quint64 started = lifecycle();
    // The order of the tests matters: `alive` belongs to the coroutine and ends the chain before
    // active() and lifecycle() are called on a destroyed object.
    const auto current = [&] {
        if (cancellation.isCancelled() || alive.expired() || !active() || lifecycle() != started)
            throw CancellationError();
    };
    current();
    if (!credential) {
        // The copy keeps the provider alive through the suspension even if the driver replaces or
        // destroys its own.
        const TokenProvider provider = token();
        QCoro::Task<HostedAccessCredential> fetching = provider();
        credential = co_await std::move(fetching);
    }
    // api() and transport() below use the object, which may have gone during the wait.
    current();

    HttpRequest request;
    request.url = requestUrl(api(), path, query);
    request.method = std::move(method);
    request.timeout = std::chrono::seconds(60);
    request.headers = {{"Authorization", "Bearer " + credential->token.toUtf8()}};
    if (body) {
        request.headers.append(std::pair<QByteArray, QByteArray>("Content-Type", "application/json"));
        request.body = QJsonDocument(*body).toJson(QJsonDocument::Compact);
    }
    request.cancellation = cancellation;
    QCoro::Task<QByteArray> sending = CloudHTTP::send(std::move(request), transport(), responseLimit);
    QByteArray answer = co_await std::move(sending);
    current();
    co_return answer;
}
