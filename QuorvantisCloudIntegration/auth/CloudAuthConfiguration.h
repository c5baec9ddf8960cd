// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisProduct/model/APIBase.h>
#include <QuorvantisProduct/model/ProductFlavor.h>

#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

// The hosted broker's sign-in configuration document, served at "auth/config" of the API base and
// kept inside the stored session record. Nothing is trusted before validated(): it must name this
// client's protocol, client id and callback, the API base the user chose, exactly the required
// scopes and sign-in methods, and four HTTPS endpoints on the issuer's own scheme, host and port.
struct CloudAuthConfiguration {
    QString authProtocol;
    // The broker's base address: HTTPS with the path "/api/auth".
    QString issuer;
    // The API base the broker serves, as the broker wrote it.
    QString apiBase;
    QString clientId;
    QString authorizationEndpoint;
    QString tokenEndpoint;
    QString revocationEndpoint;
    QString logoutEndpoint;
    // In the order they are requested.
    QStringList scopes;
    QString callbackURI;
    QString callbackScheme;
    QStringList supportedMethods;

    // "quorvantis-broker-v1".
    static QString protocolName();
    // "offline_access", "recordings/read" and "recordings/write".
    static const QSet<QString> &requiredScopes();
    // "quorvantis" for production, "quorvantis-dev" for development.
    static QString clientID(ProductFlavor flavor);

    // All twelve keys required, ten strings and two arrays of strings; other keys are ignored.
    // Throws JsonError for a missing key or a value of another type.
    static CloudAuthConfiguration fromJson(const QJsonObject &object);
    // The twelve keys with their values.
    QJsonObject toJson() const;

    // This configuration when it passes every check, in a fixed order whose first failure is
    // thrown: a ProductError, or the APIBase error of an address that does not parse. Without
    // `api` the document's API base is not compared with the user's.
    CloudAuthConfiguration validated(const std::optional<APIBase> &api, ProductFlavor flavor) const;

    // The broker's web account page: the issuer's scheme, host and port with the path "/account",
    // after validated() for `api` and the running flavour (whose errors it throws).
    QUrl accountURL(const APIBase &api) const;

    // Every field, lists element by element in order.
    bool operator==(const CloudAuthConfiguration &) const = default;
};
