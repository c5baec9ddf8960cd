// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisCloudIntegration/auth/CloudAuthConfiguration.h>

#include <QuorvantisFoundation/Json.h>

#include <tests/QuorvantisCloudIntegration/CloudOutcome.h>
#include <tests/QuorvantisCloudIntegration/auth/SignInDocument.h>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

namespace cloud_auth_configuration_test {

using namespace sign_in_document;

// Checks a broker's sign-in configuration from JSON to account page. Most cases start from the
// shared valid document, change a copy, parse it with fromJson() and compare the text of the
// product error from validated() with an expected message, where empty text means success. Parsing
// and validation fail differently: a missing or mistyped key throws JsonError, while a well-formed
// document with wrong values gives one of the messages below. The remaining cases cover the round
// trip through toJson(), field-by-field equality and accountURL(), which validates before it
// builds an address.
const std::string kIncompatible = "The API returned an incompatible sign-in configuration.";
const std::string kNotHttps = "Sign-in endpoints must use HTTPS.";
const std::string kOtherBroker = "The sign-in endpoints do not match the configured broker.";
const std::string kNotABase = "Enter a complete HTTPS API base, or an HTTP loopback address.";

// The error validated() throws for the document after `change`, empty when it passes.
std::string validationError(const std::function<void(QJsonObject &)> &change, const std::optional<APIBase> &api,
                            ProductFlavor flavor = ProductFlavor::production)
{
    // Each call gets its own document, so a change made for one row can't leak into the next.
    QJsonObject document = validSignInDocument();
    change(document);
    // Parsing stays outside productErrorOf(), so a JsonError leaves this helper as an exception. A
    // change passed in here must therefore keep every key and its JSON type, or the test stops
    // instead of comparing a message.
    const CloudAuthConfiguration configuration = CloudAuthConfiguration::fromJson(document);
    // The inner expectation also requires validated() to return the configuration unaltered. It is
    // reached only when nothing was thrown, so failing rows rest on the returned text alone.
    return productErrorOf([&] { EXPECT_EQ(configuration.validated(api, flavor), configuration); });
}

TEST(CloudAuthConfigurationTest, EachFlavourAcceptsItsOwnClientAndCallbackOnly)
{
    struct Row {
        ProductFlavor flavor;
        const char *clientId;
        const char *callbackScheme;
        const char *callbackURI;
    };
    const Row rows[] = {
        {ProductFlavor::production, "quorvantis", "com.quorvantis.app", "com.quorvantis.app:/oauth/callback"},
        {ProductFlavor::development, "quorvantis-dev", "com.quorvantis.dev", "com.quorvantis.dev:/oauth/callback"},
    };
    for (const Row &row : rows) {
        // Picks the opposite row by comparing addresses, which works because the loop variable is
        // a reference into the array. With a copy, the address would never match and rows[0] would
        // be chosen on both passes.
        const Row &other = &row == &rows[0] ? rows[1] : rows[0];
        EXPECT_EQ(CloudAuthConfiguration::clientID(row.flavor), QString::fromUtf8(row.clientId));
        EXPECT_EQ(row.flavor.callbackScheme(), QString::fromUtf8(row.callbackScheme));
        // Takes each of the three values from a row of its own, so that a single one can belong to
        // the other flavour. The returned lambda keeps references to the rows, which live until
        // the end of the test.
        const auto withClient = [&](const Row &client, const Row &scheme, const Row &uri) {
            return [&client, &scheme, &uri](QJsonObject &document) {
                document["clientId"] = client.clientId;
                document["callbackScheme"] = scheme.callbackScheme;
                document["callbackURI"] = uri.callbackURI;
            };
        };
        // With all three values from its own row the flavour passes. The next three lines swap in
        // one foreign value at a time, which shows that client, scheme and URI are each checked:
        // production with "com.quorvantis.dev" as its scheme fails even though its client and URI
        // are right.
        EXPECT_EQ(validationError(withClient(row, row, row), signInApiBase(), row.flavor), "") << row.clientId;
        EXPECT_EQ(validationError(withClient(other, row, row), signInApiBase(), row.flavor), kIncompatible) << row.clientId;
        EXPECT_EQ(validationError(withClient(row, other, row), signInApiBase(), row.flavor), kIncompatible) << row.clientId;
        EXPECT_EQ(validationError(withClient(row, row, other), signInApiBase(), row.flavor), kIncompatible) << row.clientId;
    }
    EXPECT_EQ(CloudAuthConfiguration::protocolName(), QStringLiteral("quorvantis-broker-v1"));
    // Compared as a set, so the order in which the scopes are listed doesn't matter here.
    EXPECT_EQ(CloudAuthConfiguration::requiredScopes(),
              QSet<QString>({QStringLiteral("offline_access"), QStringLiteral("recordings/read"), QStringLiteral("recordings/write")}));
}

TEST(CloudAuthConfigurationTest, TheDocumentMustMatchTheExpectedBrokerAndItsFirstFailureIsThrown)
{
    // The lambda copies the key pointer, not its text, so pass string literals, which outlive the
    // table.
    const auto set = [](const char *key, QJsonValue value) {
        return [key, value](QJsonObject &document) { document[QString::fromUtf8(key)] = value; };
    };
    // Applies both changes to one document so that it has two faults. The message that comes back
    // then tells which check runs first.
    const auto both = [](std::function<void(QJsonObject &)> first, std::function<void(QJsonObject &)> second) {
        return [first, second](QJsonObject &document) {
            first(document);
            second(document);
        };
    };
    // Mixes an explicit :443 on the token endpoint with no port on the others. The row passes, so
    // the origin comparison treats a missing HTTPS port as 443. The API base keeps port 8443,
    // which shows that the broker needn't share the API's port.
    const auto brokerWithoutPort = [](QJsonObject &document) {
        document["issuer"] = "https://127.0.0.1/api/auth";
        document["authorizationEndpoint"] = "https://127.0.0.1/authorize";
        document["tokenEndpoint"] = "https://127.0.0.1:443/token";
        document["revocationEndpoint"] = "https://127.0.0.1/revoke";
        document["logoutEndpoint"] = "https://127.0.0.1/logout";
    };
    const std::optional<APIBase> api = signInApiBase();
    // The api member is what the caller has configured, separate from the apiBase key inside the
    // document. With std::nullopt a differing apiBase in the document is accepted.
    struct Row {
        const char *name;
        std::function<void(QJsonObject &)> change;
        std::optional<APIBase> api;
        std::string error;
    };
    const Row rows[] = {
        {"the valid document", [](QJsonObject &) {}, api, ""},
        {"issuer path with a trailing slash", set("issuer", brokerAddress("/api/auth/")), api, kIncompatible},
        {"issuer path /api", set("issuer", brokerAddress("/api")), api, kIncompatible},
        {"issuer over loopback http", set("issuer", "http://127.0.0.1:8443/api/auth"), api, kNotHttps},
        {"issuer that is no address", set("issuer", "ftp://127.0.0.1/api/auth"), api, kNotABase},
        {"issuer with a query", set("issuer", brokerAddress("/api/auth?x=1")), api, kNotABase},
        {"issuer with a line feed after it", set("issuer", brokerAddress("/api/auth\n")), api, kNotHttps},
        {"another protocol", set("authProtocol", "quorvantis-broker-v2"), api, kIncompatible},
        {"the API base without its final slash", set("apiBase", brokerAddress("/api/v1")), api, ""},
        {"another API base", set("apiBase", brokerAddress("/api/v2/")), api, kIncompatible},
        {"another API base, none configured", set("apiBase", brokerAddress("/api/v2/")), std::nullopt, ""},
        {"the API base on another host name", set("apiBase", "https://localhost:8443/api/v1/"), api, kIncompatible},
        {"a loopback http API base, the user's own", set("apiBase", "http://127.0.0.1:8443/api/v1/"),
         APIBase("http://127.0.0.1:8443/api/v1/"), kNotHttps},
        {"an endpoint under the issuer path", set("tokenEndpoint", brokerAddress("/api/auth/token")), api, kOtherBroker},
        {"an endpoint with a trailing slash", set("revocationEndpoint", brokerAddress("/revoke/")), api, kOtherBroker},
        {"an endpoint with another path", set("logoutEndpoint", brokerAddress("/token")), api, kOtherBroker},
        {"an endpoint on another port", set("tokenEndpoint", "https://127.0.0.1:9443/token"), api, kOtherBroker},
        {"an endpoint on another host name", set("tokenEndpoint", "https://localhost:8443/token"), api, kOtherBroker},
        {"an explicit port 443 and none", brokerWithoutPort, api, ""},
        {"an endpoint over loopback http", set("tokenEndpoint", "http://127.0.0.1:8443/token"), api, kNotHttps},
        {"an endpoint with a trailing space", set("tokenEndpoint", brokerAddress("/token ")), api, kNotHttps},
        {"an endpoint with a trailing line feed", set("logoutEndpoint", brokerAddress("/logout\n")), api, kNotHttps},
        {"an endpoint with a leading no-break space", set("authorizationEndpoint", QChar(0x00a0) + brokerAddress("/authorize")),
         api, kNotHttps},
        {"scopes in another order", set("scopes", QJsonArray{"recordings/write", "offline_access", "recordings/read"}), api, ""},
        {"a fourth scope", set("scopes", QJsonArray{"offline_access", "recordings/read", "recordings/write", "profile"}), api,
         kIncompatible},
        {"a missing scope", set("scopes", QJsonArray{"offline_access", "recordings/read"}), api, kIncompatible},
        {"a repeated scope", set("scopes", QJsonArray{"offline_access", "recordings/read", "recordings/write", "offline_access"}),
         api, kIncompatible},
        {"methods in another order", set("supportedMethods", QJsonArray{"password", "google"}), api, ""},
        {"a repeated method", set("supportedMethods", QJsonArray{"google", "password", "google"}), api, kIncompatible},
        {"one method", set("supportedMethods", QJsonArray{"google"}), api, kIncompatible},
        {"a callback with a host", set("callbackURI", "com.quorvantis.app://oauth/callback"), api, kIncompatible},
        // The checks run in a fixed order: the earlier failure is the one thrown.
        {"an http issuer before a wrong protocol", both(set("issuer", "http://127.0.0.1:8443/api/auth"), set("clientId", "x")),
         api, kNotHttps},
        {"scopes before an http endpoint", both(set("scopes", QJsonArray{}), set("tokenEndpoint", "http://127.0.0.1:8443/token")),
         api, kIncompatible},
        {"one endpoint after the other",
         both(set("authorizationEndpoint", "https://127.0.0.1:9443/authorize"), set("tokenEndpoint", "http://127.0.0.1:8443/token")),
         api, kOtherBroker},
    };
    for (const Row &row : rows)
        EXPECT_EQ(validationError(row.change, row.api), row.error) << row.name;
}

TEST(CloudAuthConfigurationTest, TheDocumentNeedsItsTwelveKeysWithTheirTypesAndIsWrittenBackAsRead)
{
    const QJsonObject document = validSignInDocument();
    // The extra key must be ignored on reading and absent on writing, so toJson() is compared with
    // the document from before it was added.
    QJsonObject withExtra = document;
    withExtra["unknown"] = 1;
    const CloudAuthConfiguration configuration = CloudAuthConfiguration::fromJson(withExtra);
    EXPECT_EQ(configuration.toJson(), document);
    EXPECT_EQ(configuration.scopes, QStringList({"offline_access", "recordings/read", "recordings/write"}));
    EXPECT_EQ(configuration.callbackScheme, QStringLiteral("com.quorvantis.app"));

    // Walks the keys of the valid document itself, so a key added there is covered without a
    // change here. Each pass spoils one key in a fresh copy, leaving that key as the sole cause of
    // the exception.
    for (const QString &key : document.keys()) {
        QJsonObject missing = document;
        missing.remove(key);
        EXPECT_THROW(CloudAuthConfiguration::fromJson(missing), JsonError) << key.toStdString();
        QJsonObject mistyped = document;
        // Chooses a type the key can't have: a list becomes a text, and anything else becomes the
        // number 1.
        mistyped[key] = document[key].isArray() ? QJsonValue("offline_access") : QJsonValue(1);
        EXPECT_THROW(CloudAuthConfiguration::fromJson(mistyped), JsonError) << key.toStdString();
    }
    // The value is still a list, so this fails only if the type of each element is checked as
    // well.
    QJsonObject numberInList = document;
    numberInList["supportedMethods"] = QJsonArray{"google", 2};
    EXPECT_THROW(CloudAuthConfiguration::fromJson(numberInList), JsonError);

    // Equal means equal field by field, lists in the same order.
    CloudAuthConfiguration reordered = configuration;
    // Validation accepts scopes in another order, but equality doesn't. Code that compares two
    // configurations must not take "unequal" to mean "incompatible".
    std::swap(reordered.scopes[0], reordered.scopes[1]);
    EXPECT_NE(reordered, configuration);
    EXPECT_EQ(CloudAuthConfiguration::fromJson(configuration.toJson()), configuration);
}

TEST(CloudAuthConfigurationTest, TheAccountPageIsOnTheIssuersHostAfterTheChecks)
{
    const CloudAuthConfiguration configuration = validSignInConfiguration();
    EXPECT_EQ(configuration.accountURL(signInApiBase()).toString(QUrl::FullyEncoded), QStringLiteral("https://127.0.0.1:8443/account"));

    // Moves the issuer and its four endpoints to another host but leaves apiBase alone, since that
    // must still match the API base passed to accountURL(). The result follows the issuer's host,
    // and the :443 of the authorization endpoint doesn't show up in it.
    CloudAuthConfiguration broker = configuration;
    broker.issuer = QStringLiteral("https://broker.example/api/auth");
    broker.authorizationEndpoint = QStringLiteral("https://broker.example:443/authorize");
    broker.tokenEndpoint = QStringLiteral("https://broker.example/token");
    broker.revocationEndpoint = QStringLiteral("https://broker.example/revoke");
    broker.logoutEndpoint = QStringLiteral("https://broker.example/logout");
    EXPECT_EQ(broker.accountURL(signInApiBase()).toString(QUrl::FullyEncoded), QStringLiteral("https://broker.example/account"));

    // The configuration is valid by itself and names /api/v1/. Asking with /api/v2/ must throw
    // instead of returning an address, which shows that accountURL() runs the API base check
    // first.
    EXPECT_EQ(productErrorOf([&] { configuration.accountURL(APIBase(QStringLiteral("https://127.0.0.1:8443/api/v2/"))); }),
              kIncompatible);
}

}
