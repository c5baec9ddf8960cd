// SPDX-License-Identifier: GPL-3.0-or-later
#include "ServiceAPIConfiguration.h"

#include "SecretText.h"

#include <QuorvantisFoundation/WhiteSpace.h>

#include <QUrl>

namespace {

// Keeps the hosted API's URL in the preferences and its key in the keyring, and adds both to a
// child run's environment. The normalised URL ties the two together: it is the stored preference
// and also the account part of the keyring item. normalizedURL therefore has to give the same text
// in save and in childEnvironment, or the key saved would not be found again. Keyring errors leave
// as Failure, with the store's own message kept as the status.
const QString kKeychainService = QStringLiteral("com.tavro.quorvantis.service-api");
const QString kServiceAPIConfigurationKeychainLabel = QStringLiteral("Quorvantis API key");

const QString kURLVariable = QStringLiteral("TAVRO_QUORVANTIS_API_URL");
const QString kKeyVariable = QStringLiteral("TAVRO_QUORVANTIS_API_KEY");
const QString kKeyOverrideVariable = QStringLiteral("TAVRO_QUORVANTIS_API_KEY_OVERRIDE");

SecretStoreKey keychainItem(const QString &normalizedURL)
{
    return { kKeychainService, normalizedURL };
}

bool isLoopbackHost(const QString &host)
{
    return host == QLatin1String("localhost") || host == QLatin1String("127.0.0.1") || host == QLatin1String("::1")
        || host == QLatin1String("[::1]");
}

bool keepsTheRunLocal(const QProcessEnvironment &base)
{
    return base.value(QStringLiteral("TAVRO_QUORVANTIS_LOCAL")) == QLatin1String("1")
        || base.value(QStringLiteral("QUORVANTIS_LOCAL")) == QLatin1String("1");
}

// A blank value does not count as naming the URL, so childEnvironment replaces it with the stored
// one.
bool namesTheURL(const QProcessEnvironment &base)
{
    return !trimmedOfUnicodeWhiteSpace(base.value(kURLVariable)).isEmpty();
}

// Values are not trimmed here: one of only spaces already counts as a key and keeps the stored one
// out.
bool givesAKey(const QProcessEnvironment &base)
{
    return !base.value(kKeyOverrideVariable).isEmpty() || !base.value(kKeyVariable).isEmpty();
}

}

const QString ServiceAPIConfiguration::defaultsKey = QStringLiteral("quorvantisServiceAPIURL");

ServiceAPIConfiguration::Failure::Failure(Kind kind, QString description, QString status)
    : UserFacingError(std::move(description))
    , m_kind(kind)
    , m_status(std::move(status))
{
}

ServiceAPIConfiguration::Failure ServiceAPIConfiguration::Failure::invalidURL()
{
    return Failure(Kind::invalidURL,
        QStringLiteral("Enter an HTTPS API URL without credentials, query parameters, or a fragment. "
                       "Localhost may use HTTP."),
        {});
}

ServiceAPIConfiguration::Failure ServiceAPIConfiguration::Failure::keychain(const SecretStoreError &error)
{
    return Failure(Kind::keychain,
        QStringLiteral("Could not access the Quorvantis API credential in the keyring (%1).").arg(error.detail()),
        error.detail());
}

QString ServiceAPIConfiguration::normalizedURL(const QString &text)
{
    QUrl url(trimmedOfUnicodeWhiteSpace(text), QUrl::StrictMode);
    // An empty user name, query or fragment counts as present: "https://@host", "…?" and "…#".
    if (!url.isValid() || url.host().isEmpty() || url.authority().contains(u'@') || url.hasQuery() || url.hasFragment())
        throw Failure::invalidURL();
    if (url.scheme() != QLatin1String("https")
        && !(url.scheme() == QLatin1String("http") && isLoopbackHost(url.host())))
        throw Failure::invalidURL();
    // The path "/base//" becomes "/base/v1", an empty one "/v1", and "/v1/" just "/v1". A result
    // put through again stays the same, which childEnvironment relies on when it normalises the
    // stored URL.
    QString path = url.path(QUrl::FullyEncoded);
    while (path.endsWith(u'/'))
        path.chop(1);
    if (!path.endsWith(QLatin1String("/v1")))
        path.append(QLatin1String("/v1"));
    // The path is already percent-encoded. The default mode would take it as decoded and turn
    // "%20" into "%2520".
    url.setPath(path, QUrl::TolerantMode);
    if (!url.isValid())
        throw Failure::invalidURL();
    return url.toString(QUrl::FullyEncoded);
}

QString ServiceAPIConfiguration::configuredURL(const QProcessEnvironment &environment, const PreferencesSuite &defaults)
{
    if (environment.contains(kURLVariable))
        return environment.value(kURLVariable);
    return defaults.textValue(defaultsKey).value_or(QString());
}

void ServiceAPIConfiguration::save(
    const QString &url, const QString &apiKey, PreferencesSuite &defaults, SecretStore &secrets)
{
    // Normalising first means that an invalid URL throws before anything is stored.
    const QString normalized = normalizedURL(url);
    const QString key = trimmedOfUnicodeWhiteSpace(apiKey);
    // A blank key leaves the keyring alone, so a key saved earlier for this URL stays in use.
    if (!key.isEmpty()) {
        try {
            secrets.store(keychainItem(normalized), key.toUtf8(), kServiceAPIConfigurationKeychainLabel);
        } catch (const SecretStoreError &error) {
            throw Failure::keychain(error);
        }
    }
    // The URL follows the key, so a keyring failure leaves the previous URL in place. The signal
    // comes last, when receivers can already read the new value.
    defaults.setText(defaultsKey, normalized);
    Q_EMIT notifier().didChangeNotification();
}

std::optional<QString> ServiceAPIConfiguration::loadKey(const QString &normalizedURL, SecretStore &secrets)
{
    try {
        return loadSecretText(secrets, keychainItem(normalizedURL), false);
    } catch (const SecretStoreError &error) {
        throw Failure::keychain(error);
    }
}

QProcessEnvironment ServiceAPIConfiguration::childEnvironment(
    const QProcessEnvironment &base, const PreferencesSuite &defaults, SecretStore &secrets, const KeyLoader &keyLoader)
{
    // Returns before the preferences or the keyring are read, so such a run cannot fail on a bad
    // stored URL or a locked keyring.
    if (keepsTheRunLocal(base) || namesTheURL(base))
        return base;
    const QString stored = defaults.textValue(defaultsKey).value_or(QString());
    if (stored.isEmpty())
        return base;
    const QString url = normalizedURL(stored);
    QProcessEnvironment environment = base;
    environment.insert(kURLVariable, url);
    // The run then gets the stored URL together with the base's own key, and the keyring is not
    // asked.
    if (givesAKey(base))
        return environment;
    const std::optional<QString> key = keyLoader ? keyLoader(url) : loadKey(url, secrets);
    // Without a stored key the URL is passed on alone.
    if (key && !key->isEmpty())
        environment.insert(kKeyOverrideVariable, *key);
    return environment;
}

ServiceAPIConfigurationNotifier &ServiceAPIConfiguration::notifier()
{
    // Created on first use; the language makes that initialisation happen once even when several
    // threads call together.
    static ServiceAPIConfigurationNotifier instance;
    return instance;
}
