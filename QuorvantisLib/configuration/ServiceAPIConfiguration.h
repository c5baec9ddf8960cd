// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ServiceAPIConfigurationNotifier.h"

#include <QuorvantisPlatform/SecretStore.h>

#include <QuorvantisFoundation/PreferencesSuite.h>
#include <QuorvantisFoundation/UserFacingError.h>

#include <QProcessEnvironment>
#include <QString>

#include <functional>
#include <optional>

// The hosted API the companion program may work against: its base URL, normalised, in the
// standard preferences, and one key per URL in the keyring, so that a key only ever goes to the
// URL it was saved for. Both reach every companion run's environment unless the launch
// environment keeps the run local or names the API itself. No state; callable from any thread.
class ServiceAPIConfiguration {
public:
    class Failure : public UserFacingError {
    public:
        enum class Kind { keychain, invalidURL };

        static Failure invalidURL();
        static Failure keychain(const SecretStoreError &error);

        Kind kind() const { return m_kind; }
        // The Secret Service's own message of a keychain failure; empty otherwise.
        const QString &status() const { return m_status; }

    private:
        Failure(Kind kind, QString description, QString status);

        Kind m_kind;
        QString m_status;
    };

    // Reads the key of a normalised URL; may throw.
    using KeyLoader = std::function<std::optional<QString>(const QString &normalizedURL)>;

    static const QString defaultsKey;

    // The trimmed URL when it is HTTPS (or HTTP to localhost, 127.0.0.1 or [::1]) with a host and
    // without credentials, query or fragment; its path without trailing "/" and ending in "/v1".
    // Throws Failure::invalidURL.
    static QString normalizedURL(const QString &text);
    // TAVRO_QUORVANTIS_API_URL when the environment has it at all, else the stored URL, else "".
    static QString configuredURL(const QProcessEnvironment &environment, const PreferencesSuite &defaults);
    // Stores the normalised URL and, when the trimmed key is not empty, the key under that URL,
    // then emits the notifier's didChangeNotification. Throws Failure or FileError; a failed save
    // changes nothing and announces nothing.
    static void save(const QString &url, const QString &apiKey, PreferencesSuite &defaults, SecretStore &secrets);
    // The key stored for the normalised URL, read without a prompt; none without one or when it is
    // not UTF-8. Throws Failure::keychain.
    static std::optional<QString> loadKey(const QString &normalizedURL, SecretStore &secrets);
    // `base` with TAVRO_QUORVANTIS_API_URL (the stored URL) and TAVRO_QUORVANTIS_API_KEY_OVERRIDE
    // (its key, from `keyLoader` or else loadKey) added, unless the base keeps the run local, names
    // the URL itself, or (for the key) gives a key itself. Throws what normalising the stored URL or
    // the key loader throws.
    static QProcessEnvironment childEnvironment(const QProcessEnvironment &base, const PreferencesSuite &defaults,
        SecretStore &secrets, const KeyLoader &keyLoader = {});

    static ServiceAPIConfigurationNotifier &notifier();
};
