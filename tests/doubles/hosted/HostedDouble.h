// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "HostedAudio.h"
#include "HostedBroker.h"
#include "HostedPasteHistory.h"
#include "HostedRecordings.h"
#include "HostedRetries.h"
#include "HostedStream.h"

#include <tests/doubles/http-stand-in/HttpGate.h>
#include <tests/doubles/http-stand-in/HttpStandIn.h>

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

class QSslConfiguration;

struct HostedDoubleOptions {
    // 0: any free port.
    quint16 port = 0;
    // A second, plain-HTTP listener serving the same routes.
    bool plainHttp = false;
};

// The hosted service, in memory, on 127.0.0.1 over TLS: the API under "/api/v1/" (sign-in
// configuration, version, providers, account bootstrap and usage, logout, the transcription
// stream) and the sign-in broker at the root of the same origin. Every document and knob can be changed by the test; a new
// double starts from the defaults.
class HostedDouble {
    // First of all, as the broker's resource names its port.
    HttpStandIn m_server;
    std::unique_ptr<HttpStandIn> m_plainServer;

public:
    using Options = HostedDoubleOptions;

    struct Account {
        QString id = QStringLiteral("account-1");
        QString displayName = QStringLiteral("Test Account");
        std::optional<QString> email = QStringLiteral("test@example.invalid");
    };

    // What the account bootstrap answer says about the protocol.
    enum class BootstrapProtocol { advertised, none, broken };

    explicit HostedDouble(const QSslConfiguration &tls, Options options = {});

    HttpStandIn &server() { return m_server; }
    HttpStandIn *plainServer() { return m_plainServer.get(); }
    // "https://127.0.0.1:<port>"
    QString origin() const;
    // "<origin>/api/v1/"
    QString apiBase() const;
    // "http://127.0.0.1:<plain port>/api/v1/", empty without the plain listener.
    QString plainApiBase() const;
    // "<origin>/api/auth"
    QString issuer() const;
    // "wss://127.0.0.1:<port>/api/v1/transcription/stream"
    QString streamUrl() const;
    // "ws://127.0.0.1:<plain port>/api/v1/transcription/stream", empty without the plain listener.
    QString plainStreamUrl() const;

    HostedBroker broker;
    // The transcription stream, on both listeners.
    HostedStream stream;
    // The recordings' audio resource, on both listeners.
    HostedAudio audio;
    // The service's copies of the recordings, on both listeners.
    HostedRecordings recordings;
    // The recordings' transcription retries, on both listeners; their retry-mode streams go on
    // through `stream`.
    HostedRetries retries;
    // The service's paste history, on both listeners.
    HostedPasteHistory pasteHistory;
    Account account;
    BootstrapProtocol bootstrapProtocol = BootstrapProtocol::advertised;
    // Members replacing those of the sign-in configuration document.
    QJsonObject authConfigurationOverrides;
    // The body of "version": the protocol by default, "{}" for a legacy API.
    QByteArray versionDocument;
    // The body of "providers".
    QByteArray providersDocument;
    QJsonObject usage;

    // The sign-in configuration as served to `clientId` over TLS, overrides included.
    QJsonObject authConfiguration(const QString &clientId = QStringLiteral("quorvantis")) const;
    // The access tokens "auth/logout" was sent, in order.
    const QList<QByteArray> &logouts() const { return m_logouts; }
    // Token requests wait until the returned gate opens.
    std::shared_ptr<HttpGate> holdTokenRequests();

private:
    void addRoutes(HttpStandIn &server, const QString &apiBase);
    // The access token of the request, when the broker knows it; else the 401 answer.
    std::optional<HttpAnswer> refusedBearer(const HttpStandIn::Request &request) const;
    HttpAnswer bootstrap(const HttpStandIn::Request &request) const;
    HttpAnswer accountUsage(const HttpStandIn::Request &request) const;
    HttpAnswer logout(const HttpStandIn::Request &request);

    QList<QByteArray> m_logouts;
};
