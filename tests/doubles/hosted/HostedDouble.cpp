// SPDX-License-Identifier: GPL-3.0-or-later
#include "HostedDouble.h"

#include "HostedDocuments.h"

#include <QJsonDocument>

namespace {

// Puts the parts of the hosted service behind one set of routes and registers that set on the TLS
// server and, if asked for, on a plain HTTP one. Both listeners share the same broker, recordings
// and documents, so what happens through one is visible through the other. Most handlers either
// answer from a document held here or pass the request to the part concerned, some after checking
// the bearer token with the broker. The servers must exist before their addresses can be built,
// which fixes the order of construction.
const QByteArray apiPath = "/api/v1/";
const QByteArray streamPath = "transcription/stream";

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray bearerToken(const HttpStandIn::Request &request)
{
    // The scheme is matched exactly, with its capital letter and one space; 7 is the length of
    // "Bearer ". Anything else gives an empty token, which the broker does not know, as the tokens
    // it issues have 43 characters.
    const QByteArray authorization = request.headers.value("authorization");
    return authorization.startsWith("Bearer ") ? authorization.mid(7) : QByteArray();
}

} // namespace

// Members are initialised in the order of their declaration, not of this list. The server comes
// first because apiBase() asks it for its URL, the broker next because other parts keep to it, and
// the recordings before the retries that receive them.
HostedDouble::HostedDouble(const QSslConfiguration &tls, Options options)
    : m_server(&tls, options.port)
    , broker(apiBase())
    , stream(broker)
    , audio(broker)
    , recordings(broker)
    , retries(broker, recordings)
    , versionDocument(compact(HostedDocuments::protocol()))
    , providersDocument(compact(HostedDocuments::providers()))
    , usage(HostedDocuments::usage())
{
    // Links the stream to the retries: a finished stream reports the attempt id from its start
    // message. A start without that member passes an empty string.
    stream.onFinal = [this](const QJsonObject &start) {
        retries.streamFinished(start.value(QStringLiteral("retryAttemptId")).toString());
    };
    addRoutes(m_server, apiBase());
    if (options.plainHttp) {
        // The server has to be assigned before plainApiBase() is called, as that returns an empty
        // string without it.
        m_plainServer = std::make_unique<HttpStandIn>();
        addRoutes(*m_plainServer, plainApiBase());
    }
}

QString HostedDouble::origin() const
{
    return m_server.url();
}

QString HostedDouble::apiBase() const
{
    return origin() + QString::fromLatin1(apiPath);
}

QString HostedDouble::plainApiBase() const
{
    return m_plainServer ? m_plainServer->url(QString::fromLatin1(apiPath)) : QString();
}

QString HostedDouble::streamUrl() const
{
    return m_server.url(QString::fromLatin1(apiPath + streamPath)).replace(QStringLiteral("https://"), QStringLiteral("wss://"));
}

QString HostedDouble::plainStreamUrl() const
{
    return m_plainServer ? m_plainServer->url(QString::fromLatin1(apiPath + streamPath)).replace(QStringLiteral("http://"), QStringLiteral("ws://"))
                         : QString();
}

QString HostedDouble::issuer() const
{
    return origin() + QStringLiteral("/api/auth");
}

QJsonObject HostedDouble::authConfiguration(const QString &clientId) const
{
    QJsonObject document = HostedDocuments::authConfiguration(origin(), apiBase(), clientId);
    // Applied after the defaults, so an override wins over a member of the same name, and a name
    // not in the document is added.
    for (auto member = authConfigurationOverrides.begin(); member != authConfigurationOverrides.end(); ++member)
        document.insert(member.key(), member.value());
    return document;
}

std::shared_ptr<HttpGate> HostedDouble::holdTokenRequests()
{
    auto gate = std::make_shared<HttpGate>();
    // The fault is set on the TLS server only; token requests to the plain listener are not held
    // by this gate.
    m_server.fault("POST", "/token", HttpFaults::stall(gate), HttpStandIn::FaultMatch{0, true});
    return gate;
}

// The handlers capture this object and read its members when a request arrives, so a test can
// change a document after the routes are set up. It also means the double must stay where it is
// while its servers run.
void HostedDouble::addRoutes(HttpStandIn &server, const QString &base)
{
    server.route("GET", apiPath + "auth/config", [this, base](const HttpStandIn::Request &request) {
        QJsonObject document = authConfiguration(request.queryValue(QStringLiteral("client")));
        if (document.isEmpty())
            return HttpAnswer::json(400, R"({"error":"invalid_client"})");
        // Served over plain HTTP it names the API base it was fetched from, which a client refuses.
        document.insert(QStringLiteral("apiBase"), authConfigurationOverrides.value(QStringLiteral("apiBase")).toString(base));
        return HttpAnswer::json(200, compact(document));
    });
    server.route("GET", apiPath + "version", [this](const HttpStandIn::Request &) {
        return HttpAnswer::json(200, versionDocument);
    });
    server.route("GET", apiPath + "providers", [this](const HttpStandIn::Request &) {
        return HttpAnswer::json(200, providersDocument);
    });
    server.route("POST", apiPath + "account/bootstrap", [this](const HttpStandIn::Request &request) {
        return bootstrap(request);
    });
    server.route("GET", apiPath + "account/usage", [this](const HttpStandIn::Request &request) {
        return accountUsage(request);
    });
    server.route("POST", apiPath + "auth/logout", [this](const HttpStandIn::Request &request) {
        return logout(request);
    });
    stream.serveOn(server, apiPath + streamPath);
    audio.serveOn(server, apiPath);
    // An empty result means that the part does not handle this path, and the next one is tried.
    // The audio comes last because its answerGet() gives an answer in every case, so nothing
    // placed after it would be reached.
    server.routeUnder("GET", apiPath + "recordings/", [this](const HttpStandIn::Request &request) {
        if (std::optional<HttpAnswer> answer = retries.answer(request, apiPath))
            return *answer;
        if (std::optional<HttpAnswer> answer = recordings.answerGet(request, apiPath))
            return *answer;
        return audio.answerGet(request);
    });
    server.route("GET", apiPath + "recordings", [this](const HttpStandIn::Request &request) {
        if (const auto refused = refusedBearer(request))
            return *refused;
        return recordings.answerList(request);
    });
    server.route("GET", apiPath + "paste-history", [this](const HttpStandIn::Request &request) {
        if (const auto refused = refusedBearer(request))
            return *refused;
        return pasteHistory.answerList(request);
    });
    server.route("POST", apiPath + "paste-history", [this](const HttpStandIn::Request &request) {
        if (const auto refused = refusedBearer(request))
            return *refused;
        return pasteHistory.answerPost(request);
    });
    server.routeUnder("PATCH", apiPath + "recordings/", [this](const HttpStandIn::Request &request) {
        if (std::optional<HttpAnswer> answer = recordings.answerPatch(request, apiPath))
            return *answer;
        return HttpAnswer::json(404, R"({"error":"NOT_FOUND"})");
    });
    server.routeUnder("POST", apiPath + "recordings/", [this](const HttpStandIn::Request &request) {
        return retries.answer(request, apiPath).value_or(HttpAnswer::json(404, R"({"error":"NOT_FOUND"})"));
    });
    // Here the recordings are asked before the retries, the reverse of the GET route. A path
    // neither takes ends in 404.
    server.routeUnder("DELETE", apiPath + "recordings/", [this](const HttpStandIn::Request &request) {
        if (std::optional<HttpAnswer> answer = recordings.answerDelete(request, apiPath))
            return *answer;
        return retries.answer(request, apiPath).value_or(HttpAnswer::json(404, R"({"error":"NOT_FOUND"})"));
    });
    server.route("DELETE", apiPath + "paste-history", [this](const HttpStandIn::Request &request) {
        if (const auto refused = refusedBearer(request))
            return *refused;
        return pasteHistory.answerClear();
    });
    server.routeUnder("DELETE", apiPath + "paste-history/", [this](const HttpStandIn::Request &request) {
        if (const auto refused = refusedBearer(request))
            return *refused;
        return pasteHistory.answerDelete(request, apiPath).value_or(HttpAnswer::json(404, R"({"error":"NOT_FOUND"})"));
    });
    server.route("GET", "/authorize", [this](const HttpStandIn::Request &request) { return broker.authorize(request); });
    server.route("POST", "/token", [this](const HttpStandIn::Request &request) { return broker.token(request); });
    server.route("POST", "/revoke", [this](const HttpStandIn::Request &request) { return broker.revoke(request); });
    server.route("POST", "/logout", [](const HttpStandIn::Request &) { return HttpAnswer::json(200, "{}"); });
    server.route("GET", "/account", [this](const HttpStandIn::Request &) {
        // The name is set by the test and goes into HTML, so it is escaped to show as text even
        // with "<" or "&" in it.
        const QString page = QStringLiteral("<!DOCTYPE html>\n<html><head><title>Account</title></head><body>\n"
                                            "<p>Signed in as %1.</p>\n</body></html>\n")
                                 .arg(account.displayName.toHtmlEscaped());
        return HttpAnswer{200, {{"Content-Type", "text/html; charset=utf-8"}}, page.toUtf8()};
    });
}

// An empty result means the request may go on. A missing, unknown or expired token gets the same
// 401, unlike in logout(), which tells them apart.
std::optional<HttpAnswer> HostedDouble::refusedBearer(const HttpStandIn::Request &request) const
{
    if (broker.access(bearerToken(request)) == HostedBroker::Access::valid)
        return std::nullopt;
    return HttpAnswer::json(401, R"({"error":"invalid_token"})");
}

HttpAnswer HostedDouble::bootstrap(const HttpStandIn::Request &request) const
{
    if (const auto refused = refusedBearer(request))
        return *refused;
    QJsonObject profile{{QStringLiteral("id"), account.id}, {QStringLiteral("displayName"), account.displayName}};
    // Without an address the member is left out altogether instead of being sent as null or empty.
    if (account.email)
        profile.insert(QStringLiteral("email"), *account.email);
    QJsonObject answer{{QStringLiteral("account"), profile}};
    // Taken from the defaults, not from versionDocument, so a test that changes the version answer
    // leaves this one as it was.
    const QJsonObject protocol = HostedDocuments::protocol();
    switch (bootstrapProtocol) {
    case BootstrapProtocol::advertised:
        // The protocol members are placed at the top level, beside "account", not in an object of
        // their own.
        for (auto member = protocol.begin(); member != protocol.end(); ++member)
            answer.insert(member.key(), member.value());
        break;
    case BootstrapProtocol::none:
        break;
    case BootstrapProtocol::broken:
        // A version without its capabilities.
        answer.insert(QStringLiteral("wireVersion"), protocol.value(QStringLiteral("wireVersion")));
        break;
    }
    return HttpAnswer::json(200, compact(answer));
}

HttpAnswer HostedDouble::accountUsage(const HttpStandIn::Request &request) const
{
    if (const auto refused = refusedBearer(request))
        return *refused;
    return HttpAnswer::json(200, compact(QJsonObject{{QStringLiteral("accountId"), account.id}, {QStringLiteral("usage"), usage}}));
}

HttpAnswer HostedDouble::logout(const HttpStandIn::Request &request)
{
    const QByteArray token = bearerToken(request);
    switch (broker.access(token)) {
    case HostedBroker::Access::unknown:
        return HttpAnswer::json(401, R"({"error":"invalid_token"})");
    // An expired token is still recorded, so logouts() shows that the client sent it, though the
    // answer is 401. An unknown or missing token is refused above without being recorded.
    case HostedBroker::Access::expired:
        m_logouts.append(token);
        return HttpAnswer::json(401, R"({"error":"UNAUTHORIZED"})");
    case HostedBroker::Access::valid:
        break;
    }
    m_logouts.append(token);
    return HttpAnswer::json(200, "{}");
}
