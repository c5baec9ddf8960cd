// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ProcessingModelSelection.h"

#include <QuorvantisPlatform/SecretStore.h>

#include <QuorvantisFoundation/PreferencesSuite.h>
#include <QuorvantisFoundation/UserFacingError.h>

#include <QJsonObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringView>

#include <functional>
#include <optional>

// Where the standalone mode finds its own OpenAI key, its transcription language and its
// processing settings for a home folder, read afresh on every call from the environment given,
// the keyring item, the standard preferences' value given, the home's config.json and the env
// files below "<home>/.secrets". Values are trimmed of white space, and one of only white space
// counts as absent. No state; callable from any thread.
class OpenAIAPIKeyStore {
public:
    // The keyring refused a read, a store or a removal of the key's item.
    class KeychainFailure : public UserFacingError {
    public:
        explicit KeychainFailure(const SecretStoreError &error);

        // The Secret Service's own message.
        const QString &status() const { return m_status; }
        SecretStoreError::Condition condition() const { return m_condition; }

    private:
        QString m_status;
        SecretStoreError::Condition m_condition;
    };

    // Reads the key's keyring item for the caller; may throw.
    using KeychainLoader = std::function<std::optional<QString>()>;
    // Gives the key a companion run is to have.
    using KeyLoader = std::function<QString()>;

    // The standard preferences' key of a key saved before the keyring held it.
    static const QString kDefaultsKey;

    // The first key of: the environment's QUORVANTIS_OPENAI_API_KEY, OPENAI_API_KEY and
    // QUORVANTIS_API_KEY; the keyring (through `keychainLoader`, or, without one and only when
    // `homePath` is exactly the user's home, a read of the item that never prompts); the
    // preferences' `userDefaultKey`; config.json's "openai_api_key", then "api_key", each resolved
    // ("$NAME" names an environment variable); QUORVANTIS_API_KEY, else OPENAI_API_KEY, of the
    // first env file below "<home>/.secrets" in path order that holds one. "" when none does. A
    // failing keyring read goes on to the next source.
    static QString load(const QString &homePath, const QProcessEnvironment &environment,
        const std::optional<QString> &userDefaultKey, SecretStore &secrets, const KeychainLoader &keychainLoader = {});
    // The item's text as stored (untrimmed); none without an item or when it is not UTF-8. Throws
    // KeychainFailure.
    static std::optional<QString> loadKeychain(bool allowInteraction, SecretStore &secrets);
    // Keeps the trimmed key in the keyring (a blank one removes the item), then takes the key out
    // of config.json (both key entries, written only when one is there) and out of `defaults`.
    // Throws KeychainFailure or FileError from the step that failed; later steps do not run.
    static void save(const QString &key, const QString &homePath, PreferencesSuite &defaults, SecretStore &secrets);

    // The environment's QUORVANTIS_LANGUAGE, else `userDefaultLanguage`, else config.json's
    // resolved "language", normalised; "en" when none is set.
    static QString loadLanguage(const QString &homePath, const QProcessEnvironment &environment,
        const std::optional<QString> &userDefaultLanguage);
    // Stores the normalised language as config.json's "language"; "auto" removes the entry. Always
    // writes the file. Throws FileError.
    static void saveLanguage(const QString &language, const QString &homePath);
    // The normalised language as requests take it: "" for "auto".
    static QString languageHint(QStringView language);

    // Each field from the environment, else config.json (trimmed, never resolved), else its
    // default; the transcriber model defaults to the enhancement model.
    static ProcessingModelSelection loadProcessingModelSelection(
        const QString &homePath, const QProcessEnvironment &environment);
    // The same from a config.json document already read.
    static ProcessingModelSelection processingModelSelection(
        const QJsonObject &document, const QProcessEnvironment &environment);

    // `base` without QUORVANTIS_API_KEY and, with a key (from `keyLoader`, else looked up for
    // `homePath` with `base` and the preferences' kDefaultsKey), OPENAI_API_KEY and
    // QUORVANTIS_OPENAI_API_KEY set to it.
    static QProcessEnvironment childEnvironment(const QProcessEnvironment &base, const QString &homePath,
        const PreferencesSuite &defaults, SecretStore &secrets, const KeyLoader &keyLoader = {});

    // Trimmed and lower-cased; empty is "en".
    static QString normalizedStoredLanguage(QStringView language);
};
