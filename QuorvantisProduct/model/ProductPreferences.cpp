// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProductPreferences.h"

#include <QuorvantisFoundation/Json.h>

#include <QJsonValue>

namespace {
namespace key {
const QString minimizeOnStart = QStringLiteral("minimizeOnStart");
const QString showMenuBar = QStringLiteral("showMenuBar");
const QString autoPaste = QStringLiteral("autoPaste");
const QString autoSubmitRules = QStringLiteral("autoSubmitRules");
const QString completionSound = QStringLiteral("completionSound");
const QString recordingShortcutEnabled = QStringLiteral("recordingShortcutEnabled");
const QString recordingShortcutTrigger = QStringLiteral("recordingShortcutTrigger");
const QString appearance = QStringLiteral("appearance");
const QString mode = QStringLiteral("mode");
const QString hostedProvider = QStringLiteral("hostedProvider");
const QString hostedModel = QStringLiteral("hostedModel");
const QString language = QStringLiteral("language");
const QString microphoneID = QStringLiteral("microphoneID");
const QString localModelPath = QStringLiteral("localModelPath");
const QString localExecutablePath = QStringLiteral("localExecutablePath");
const QString ollamaEnabled = QStringLiteral("ollamaEnabled");
const QString ollamaBase = QStringLiteral("ollamaBase");
const QString ollamaModel = QStringLiteral("ollamaModel");
const QString apiBase = QStringLiteral("apiBase");
const QString saveAudioAcrossDevices = QStringLiteral("saveAudioAcrossDevices");
const QString retainPasteText = QStringLiteral("retainPasteText");
const QString pasteRetentionDays = QStringLiteral("pasteRetentionDays");
}

QJsonValue optionalText(const std::optional<QString> &text)
{
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

JsonError unknownRawValue(const QString &member, const QString &rawValue)
{
    return JsonError(QStringLiteral("\"%1\" does not name a choice of \"%2\"").arg(rawValue, member));
}

// Reads an enumeration stored as its raw value; missing or null gives `fallback`.
template<typename Value>
Value readRawValue(const QJsonObject &object, const QString &member, Value fallback,
                   std::optional<Value> (*fromRawValue)(const QString &))
{
    const std::optional<QString> rawValue = json::optionalString(object, member);
    if (!rawValue)
        return fallback;
    const std::optional<Value> value = fromRawValue(*rawValue);
    if (!value)
        throw unknownRawValue(member, *rawValue);
    return *value;
}

AutoSubmitRules readRules(const QJsonObject &object)
{
    const QJsonValue member = object.value(key::autoSubmitRules);
    if (member.isUndefined() || member.isNull())
        return {};
    const QJsonObject rules = json::requireObject(object, key::autoSubmitRules);
    AutoSubmitRules result;
    for (auto rule = rules.begin(); rule != rules.end(); ++rule) {
        if (!rule.value().isString())
            throw JsonError(QStringLiteral("the auto-submit key of \"%1\" is not a text").arg(rule.key()));
        const std::optional<ProductSubmitKey> submitKey = productSubmitKeyFromString(rule.value().toString());
        if (!submitKey)
            throw unknownRawValue(key::autoSubmitRules, rule.value().toString());
        result.insert(rule.key(), *submitKey);
    }
    return result;
}

QJsonObject rulesJson(const AutoSubmitRules &rules)
{
    QJsonObject object;
    for (auto rule = rules.cbegin(); rule != rules.cend(); ++rule)
        object.insert(rule.key(), toString(rule.value()));
    return object;
}
}

QString ProductPreferences::defaultAPIBase()
{
    return QStringLiteral("https://quorvantis.tavro.com/api/v1/");
}

QJsonObject ProductPreferences::toJson() const
{
    return QJsonObject {
        { key::minimizeOnStart, minimizeOnStart },
        { key::showMenuBar, showMenuBar },
        { key::autoPaste, autoPaste },
        { key::autoSubmitRules, rulesJson(autoSubmitRules) },
        { key::completionSound, completionSound },
        { key::recordingShortcutEnabled, recordingShortcutEnabled },
        { key::recordingShortcutTrigger, toString(recordingShortcutTrigger) },
        { key::appearance, toString(appearance) },
        { key::mode, toString(mode) },
        { key::hostedProvider, optionalText(hostedProvider) },
        { key::hostedModel, optionalText(hostedModel) },
        { key::language, language },
        { key::microphoneID, microphoneID },
        { key::localModelPath, localModelPath },
        { key::localExecutablePath, localExecutablePath },
        { key::ollamaEnabled, ollamaEnabled },
        { key::ollamaBase, ollamaBase },
        { key::ollamaModel, ollamaModel },
        { key::apiBase, apiBase },
        { key::saveAudioAcrossDevices, saveAudioAcrossDevices },
        { key::retainPasteText, retainPasteText },
        { key::pasteRetentionDays, pasteRetentionDays },
    };
}

ProductPreferences ProductPreferences::fromJson(const QJsonObject &object)
{
    ProductPreferences preferences;
    const auto readBool = [&object](const QString &member, bool &field) {
        field = json::optionalBool(object, member).value_or(field);
    };
    const auto readText = [&object](const QString &member, QString &field) {
        field = json::optionalString(object, member).value_or(field);
    };

    readBool(key::minimizeOnStart, preferences.minimizeOnStart);
    readBool(key::showMenuBar, preferences.showMenuBar);
    readBool(key::autoPaste, preferences.autoPaste);
    preferences.autoSubmitRules = readRules(object);
    AutoSubmitSettings::validate(preferences.autoSubmitRules);
    readBool(key::completionSound, preferences.completionSound);
    readBool(key::recordingShortcutEnabled, preferences.recordingShortcutEnabled);
    preferences.recordingShortcutTrigger = readRawValue(object, key::recordingShortcutTrigger,
                                                        preferences.recordingShortcutTrigger,
                                                        recordingShortcutTriggerFromString);
    preferences.appearance = readRawValue(object, key::appearance, preferences.appearance, appAppearanceFromString);
    preferences.mode = readRawValue(object, key::mode, preferences.mode, transcriptionModeFromString);
    preferences.hostedProvider = json::optionalString(object, key::hostedProvider);
    preferences.hostedModel = json::optionalString(object, key::hostedModel);
    readText(key::language, preferences.language);
    readText(key::microphoneID, preferences.microphoneID);
    readText(key::localModelPath, preferences.localModelPath);
    readText(key::localExecutablePath, preferences.localExecutablePath);
    readBool(key::ollamaEnabled, preferences.ollamaEnabled);
    readText(key::ollamaBase, preferences.ollamaBase);
    readText(key::ollamaModel, preferences.ollamaModel);
    readText(key::apiBase, preferences.apiBase);
    readBool(key::saveAudioAcrossDevices, preferences.saveAudioAcrossDevices);
    readBool(key::retainPasteText, preferences.retainPasteText);
    preferences.pasteRetentionDays = json::optionalInteger(object, key::pasteRetentionDays)
                                         .value_or(preferences.pasteRetentionDays);
    return preferences;
}
