// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisCloudIntegration/auth/CloudAuthConfiguration.h>

#include <QJsonArray>
#include <QJsonObject>

// A broker's sign-in document that passes every check of the production build, for the API base
// signInApiBase(): the broker and the API on 127.0.0.1:8443.
namespace sign_in_document {

// Supplies a sign-in document, the API base it belongs to and the configuration parsed from it,
// all built on one origin. The path is appended unchanged, so it has to begin with a slash.
inline QString brokerAddress(const char *path)
{
    return QStringLiteral("https://127.0.0.1:8443") + QString::fromUtf8(path);
}

inline APIBase signInApiBase()
{
    return APIBase(brokerAddress("/api/v1/"));
}

// Builds a new object on each call, so a test can alter its own copy. The API base has the same
// text as signInApiBase, trailing slash included, and the callback URI begins with the callback
// scheme; change these together.
inline QJsonObject validSignInDocument()
{
    return {{"authProtocol", "quorvantis-broker-v1"},
            {"issuer", brokerAddress("/api/auth")},
            {"apiBase", brokerAddress("/api/v1/")},
            {"clientId", "quorvantis"},
            {"authorizationEndpoint", brokerAddress("/authorize")},
            {"tokenEndpoint", brokerAddress("/token")},
            {"revocationEndpoint", brokerAddress("/revoke")},
            {"logoutEndpoint", brokerAddress("/logout")},
            {"scopes", QJsonArray{"offline_access", "recordings/read", "recordings/write"}},
            {"callbackURI", "com.quorvantis.app:/oauth/callback"},
            {"callbackScheme", "com.quorvantis.app"},
            {"supportedMethods", QJsonArray{"google", "password"}}};
}

inline CloudAuthConfiguration validSignInConfiguration()
{
    // Goes through fromJson, so a document that its checks refuse fails here, before the test
    // proper.
    return CloudAuthConfiguration::fromJson(validSignInDocument());
}

}
