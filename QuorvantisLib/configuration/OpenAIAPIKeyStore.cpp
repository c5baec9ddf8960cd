// SPDX-License-Identifier: GPL-3.0-or-later
#include "OpenAIAPIKeyStore.h"

#include "ConfigurationDocument.h"
#include "EnvFile.h"
#include "SecretText.h"

#include <QuorvantisLib/realtime/RealtimeTranscriptRules.h>

#include <QuorvantisFoundation/FilePaths.h>
#include <QuorvantisFoundation/WhiteSpace.h>

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <initializer_list>

namespace {

// Gathers the key, the language and the model settings of a home folder from several sources,
// listing candidates in order of precedence and letting firstNonEmpty pick. load asks one source
// after another, so a later one is read only when those before it gave nothing. save works the
// other way round: it settles the keyring item first and then clears the other copies that load
// would still find. Languages are normalised both when loaded and when saved, and childEnvironment
// hands the key found on to a child run. Apart from the constants below, the functions share
// nothing and pass everything as arguments.
const SecretStoreKey kKeychainItem { QStringLiteral("tavro.credentials.openai.api-key"),
    QStringLiteral("openai/api_key") };
const QString kKeychainLabel = QStringLiteral("Quorvantis OpenAI key");

const QString kOwnKeyVariable = QStringLiteral("QUORVANTIS_OPENAI_API_KEY");
const QString kOpenAIKeyVariable = QStringLiteral("OPENAI_API_KEY");
const QString kProductKeyVariable = QStringLiteral("QUORVANTIS_API_KEY");
const QString kLanguageVariable = QStringLiteral("QUORVANTIS_LANGUAGE");

// load tries the first two entries in this order, and save removes both, so a new name for the key
// has to be added in both places.
const QString kOpenAIKeyEntry = QStringLiteral("openai_api_key");
const QString kProductKeyEntry = QStringLiteral("api_key");
const QString kLanguageEntry = QStringLiteral("language");

// Stands in as a whole when config.json has no usable list; the two are never merged.
const QStringList kDefaultEnhanceTriggers = {
    QStringLiteral("say it better"),
    QStringLiteral("rewrite this"),
    QStringLiteral("make it sound"),
    QStringLiteral("clean this up"),
    QStringLiteral("fix this"),
    QStringLiteral("rephrase"),
    QStringLiteral("write it properly"),
    QStringLiteral("make it professional"),
    QStringLiteral("improve this"),
    QStringLiteral("polish this"),
};

// The first candidate that is not blank, trimmed.
std::optional<QString> firstNonEmpty(std::initializer_list<std::optional<QString>> candidates)
{
    // The list is built before the call, so every candidate has already been read by now. A source
    // that must not be touched needlessly needs a call of its own, as in load.
    for (const std::optional<QString> &candidate : candidates) {
        if (!candidate)
            continue;
        QString trimmed = trimmedOfUnicodeWhiteSpace(*candidate);
        if (!trimmed.isEmpty())
            return trimmed;
    }
    return std::nullopt;
}

std::optional<QString> variable(const QProcessEnvironment &environment, const QString &name)
{
    // An unset variable gives none and a set but empty one gives ""; firstNonEmpty passes over
    // both.
    if (!environment.contains(name))
        return std::nullopt;
    return environment.value(name);
}

std::optional<QString> textEntry(const QJsonObject &document, const QString &key)
{
    // A missing key gives an undefined value, so it counts as no entry just as a number, a null or
    // a list does.
    const QJsonValue value = document.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

// "$NAME" stands for the environment's NAME (the whole rest, braces included); a lone "$" and any
// other text stand for themselves.
std::optional<QString> resolve(const QString &value, const QProcessEnvironment &environment)
{
    const QString trimmed = trimmedOfUnicodeWhiteSpace(value);
    if (trimmed.isEmpty())
        return std::nullopt;
    if (!trimmed.startsWith(u'$') || trimmed.size() == 1)
        return trimmed;
    // "$MY_KEY" looks up MY_KEY. The variable's value is trimmed but not resolved again, so
    // "$OTHER" found there stays "$OTHER"; an unset or blank variable gives none, and the caller
    // goes on to its next candidate.
    return firstNonEmpty({ variable(environment, trimmed.mid(1)) });
}

std::optional<QString> loadConfigValue(
    const QString &homePath, const QString &key, const QProcessEnvironment &environment)
{
    const std::optional<QString> value = textEntry(ConfigurationDocument::read(homePath).values, key);
    return value ? resolve(*value, environment) : std::nullopt;
}

std::optional<QString> loadKeychainKey(
    const QString &homePath, SecretStore &secrets, const OpenAIAPIKeyStore::KeychainLoader &keychainLoader)
{
    try {
        // A given loader replaces the keyring read for any home: when it gives none, the item is
        // not read as well.
        if (keychainLoader)
            return firstNonEmpty({ keychainLoader() });
        // Only the user's own home has the user's keyring item; the text must match exactly.
        if (homePath == userHomeDirectory())
            return firstNonEmpty({ OpenAIAPIKeyStore::loadKeychain(false, secrets) });
    } catch (const std::exception &) {
        // A keyring that cannot be read now leaves the key to the sources after it.
    }
    return std::nullopt;
}

// The env files below `folder`: hidden entries and links to folders are passed over.
void collectEnvFiles(const QString &folder, QStringList &files)
{
    // Without QDir::Hidden in the filter, hidden entries are not listed, and a folder that does
    // not exist gives an empty list, so a home without secrets needs no check.
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        if (entry.isDir()) {
            // A link could lead back to a folder above it and make the recursion endless. Links to
            // files are still taken.
            if (!entry.isSymLink())
                collectEnvFiles(entry.filePath(), files);
        } else if (entry.suffix() == QLatin1String("env")) {
            files.append(entry.filePath());
        }
    }
}

std::optional<QString> loadSecretKey(const QString &homePath)
{
    QStringList files;
    collectEnvFiles(homePath + QStringLiteral("/.secrets"), files);
    // The order must not depend on how the folders were walked, because the first file with a key
    // wins. Whole paths are compared, so "a/z.env" comes before "b.env".
    files.sort();
    for (const QString &file : std::as_const(files)) {
        const auto entries = EnvFile::read(file);
        if (!entries)
            continue;
        // value() gives an empty string for a name the file lacks, which firstNonEmpty skips. A
        // file with neither name therefore lets the search go on, as an unreadable one does.
        if (auto key = firstNonEmpty({ entries->value(kProductKeyVariable), entries->value(kOpenAIKeyVariable) }))
            return key;
    }
    return std::nullopt;
}

QString compactJson(const QJsonDocument &document)
{
    return QString::fromUtf8(document.toJson(QJsonDocument::Compact));
}

QString enhanceTriggersJSON(const QJsonObject &document)
{
    const QJsonValue triggers = document.value(QStringLiteral("enhance_triggers"));
    const QJsonArray array = triggers.toArray();
    // The type check is needed because toArray() turns anything else into an empty array. An empty
    // list in the document passes and stays "[]", while a single entry that is not a string, as in
    // ["rephrase", 3], discards the whole list for the defaults.
    const bool usable = triggers.isArray()
        && std::all_of(array.begin(), array.end(), [](const QJsonValue &value) { return value.isString(); });
    return compactJson(QJsonDocument(usable ? array : QJsonArray::fromStringList(kDefaultEnhanceTriggers)));
}

QString keywordTransformsJSON(const QJsonObject &document)
{
    const QJsonValue transforms = document.value(QStringLiteral("keyword_transforms"));
    const QJsonObject object = transforms.toObject();
    // The same all-or-nothing rule as for the triggers, but with "{}" as the fallback: one value
    // that is not a string drops every transform.
    const bool usable = transforms.isObject()
        && std::all_of(object.begin(), object.end(), [](const QJsonValue &value) { return value.isString(); });
    return compactJson(QJsonDocument(usable ? object : QJsonObject()));
}

}

const QString OpenAIAPIKeyStore::kDefaultsKey = QStringLiteral("openAIAPIKey");

OpenAIAPIKeyStore::KeychainFailure::KeychainFailure(const SecretStoreError &error)
    : UserFacingError(QStringLiteral("Could not access the OpenAI key in the keyring (%1).").arg(error.detail()))
    , m_status(error.detail())
    , m_condition(error.condition())
{
}

QString OpenAIAPIKeyStore::load(const QString &homePath, const QProcessEnvironment &environment,
    const std::optional<QString> &userDefaultKey, SecretStore &secrets, const KeychainLoader &keychainLoader)
{
    // The three variables come first and in a call of their own, so a key in the environment keeps
    // the keyring and the files from being read.
    if (auto key = firstNonEmpty({ variable(environment, kOwnKeyVariable), variable(environment, kOpenAIKeyVariable),
            variable(environment, kProductKeyVariable) }))
        return *key;
    if (auto key = loadKeychainKey(homePath, secrets, keychainLoader))
        return *key;
    if (auto key = firstNonEmpty({ userDefaultKey }))
        return *key;
    // An entry that resolves to nothing, such as "$NAME" with NAME unset, does not end the search:
    // "api_key" is still tried after "openai_api_key".
    for (const QString &entry : { kOpenAIKeyEntry, kProductKeyEntry }) {
        if (auto key = loadConfigValue(homePath, entry, environment))
            return *key;
    }
    return loadSecretKey(homePath).value_or(QString());
}

std::optional<QString> OpenAIAPIKeyStore::loadKeychain(bool allowInteraction, SecretStore &secrets)
{
    try {
        // The text is handed on untrimmed; load's path trims it through firstNonEmpty, other
        // callers get it as stored.
        return loadSecretText(secrets, kKeychainItem, allowInteraction);
    } catch (const SecretStoreError &error) {
        throw KeychainFailure(error);
    }
}

void OpenAIAPIKeyStore::save(
    const QString &key, const QString &homePath, PreferencesSuite &defaults, SecretStore &secrets)
{
    const QString trimmed = trimmedOfUnicodeWhiteSpace(key);
    // The keyring comes first: if it fails, the exception leaves before config.json and the
    // preferences are touched, so a key kept there is not lost.
    try {
        if (trimmed.isEmpty())
            secrets.remove(kKeychainItem);
        else
            secrets.store(kKeychainItem, trimmed.toUtf8(), kKeychainLabel);
    } catch (const SecretStoreError &error) {
        throw KeychainFailure(error);
    }

    ConfigurationDocument document = ConfigurationDocument::read(homePath);
    // Both entries go, since load would otherwise find a leftover one once the keyring item is
    // removed. A document with neither is not written at all.
    if (document.values.contains(kOpenAIKeyEntry) || document.values.contains(kProductKeyEntry)) {
        document.values.remove(kOpenAIKeyEntry);
        document.values.remove(kProductKeyEntry);
        document.write();
    }
    // load asks for this value right after the keyring, so a copy left here would come back after
    // a blank key was saved.
    defaults.remove(kDefaultsKey);
}

QString OpenAIAPIKeyStore::loadLanguage(
    const QString &homePath, const QProcessEnvironment &environment, const std::optional<QString> &userDefaultLanguage)
{
    // All three candidates are evaluated up front, so config.json is read even when the
    // environment names the language.
    const std::optional<QString> language = firstNonEmpty({ variable(environment, kLanguageVariable),
        userDefaultLanguage, loadConfigValue(homePath, kLanguageEntry, environment) });
    return normalizedStoredLanguage(language.value_or(QString()));
}

void OpenAIAPIKeyStore::saveLanguage(const QString &language, const QString &homePath)
{
    const QString normalized = normalizedStoredLanguage(language);
    ConfigurationDocument document = ConfigurationDocument::read(homePath);
    // An empty hint marks "auto", which is kept as the absence of the entry and not as text.
    if (languageHint(normalized).isEmpty())
        document.values.remove(kLanguageEntry);
    else
        document.values.insert(kLanguageEntry, normalized);
    document.write();
}

QString OpenAIAPIKeyStore::languageHint(QStringView language)
{
    return RealtimeTranscriptRules::languageClass(language);
}

QString OpenAIAPIKeyStore::normalizedStoredLanguage(QStringView language)
{
    // The language class is the stored form but for "auto", which it gives as no language.
    const QString languageClass = RealtimeTranscriptRules::languageClass(language);
    return languageClass.isEmpty() ? QStringLiteral("auto") : languageClass;
}

ProcessingModelSelection OpenAIAPIKeyStore::loadProcessingModelSelection(
    const QString &homePath, const QProcessEnvironment &environment)
{
    return processingModelSelection(ConfigurationDocument::read(homePath).values, environment);
}

ProcessingModelSelection OpenAIAPIKeyStore::processingModelSelection(
    const QJsonObject &document, const QProcessEnvironment &environment)
{
    // The environment wins over the document, but a blank variable counts as absent and lets the
    // document's entry through. Entries are taken literally here: "$NAME" stays "$NAME".
    const auto setting = [&](const char *variableName, const char *entry) {
        return firstNonEmpty({ variable(environment, QString::fromLatin1(variableName)),
            textEntry(document, QString::fromLatin1(entry)) });
    };
    ProcessingModelSelection selection;
    selection.enhancementModel
        = setting("QUORVANTIS_ENHANCEMENT_MODEL", "enhancement_model").value_or(QStringLiteral("gpt-4o"));
    // Falls back to the enhancement model just chosen, so that field must be set before this one.
    // With only "enhancement_model" set to "model-a", both fields become "model-a"; with neither
    // set, both are "gpt-4o".
    selection.transcriberModel
        = setting("QUORVANTIS_TRANSCRIBER_MODEL", "transcriber_model").value_or(selection.enhancementModel);
    selection.transcriptionModel
        = setting("QUORVANTIS_MODEL", "transcription_model").value_or(QStringLiteral("gpt-4o-transcribe"));
    selection.intentModel = setting("QUORVANTIS_INTENT_MODEL", "intent_model").value_or(QStringLiteral("gpt-4o-mini"));
    selection.enhanceTriggersJSON = enhanceTriggersJSON(document);
    selection.keywordTransformsJSON = keywordTransformsJSON(document);
    selection.transcriptionPrompt
        = setting("QUORVANTIS_TRANSCRIPTION_PROMPT", "transcription_prompt").value_or(QString());
    return selection;
}

QProcessEnvironment OpenAIAPIKeyStore::childEnvironment(const QProcessEnvironment &base, const QString &homePath,
    const PreferencesSuite &defaults, SecretStore &secrets, const KeyLoader &keyLoader)
{
    // The lookup uses `base` while it still has QUORVANTIS_API_KEY, so a key given only there is
    // found and passed on under the two other names.
    const QString key = keyLoader ? keyLoader() : load(homePath, base, defaults.textValue(kDefaultsKey), secrets);
    QProcessEnvironment environment = base;
    environment.remove(kProductKeyVariable);
    // Without a key the two variables stay as `base` has them; they are not cleared.
    if (!key.isEmpty()) {
        environment.insert(kOpenAIKeyVariable, key);
        environment.insert(kOwnKeyVariable, key);
    }
    return environment;
}
