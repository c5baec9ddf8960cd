// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProductPreferences.h"

#include <QuorvantisFoundation/Json.h>

#include <QJsonValue>

namespace {
namespace key {
// Converts the preferences to one flat JSON object and back, using the same key constants both
// ways. Writing puts in every member, whereas reading starts from a default-constructed object and
// replaces only what the document provides, so a document that lacks newer members still loads.
// Enumerations travel as their raw text, and the auto-submit rules as a nested object that is
// validated during reading. A new preference needs a key, a line in toJson() and a line in
// fromJson(), or it is lost between runs.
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
    // No value is written as an explicit null, so the member is present in every document; it
    // reads back as no value.
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

AutoSubmitRules readRules(const QJsonObject &object)
{
    // Missing rules are treated like an empty object, so the loop below does not run and the
    // result has no rules.
    const QJsonObject rules = json::optionalObject(object, key::autoSubmitRules).value_or(QJsonObject());
    AutoSubmitRules result;
    // The member name becomes the rule's key, and its value has to be a case of the submit key
    // table. The names are data, so there is no fixed list of them to check against here.
    for (auto rule = rules.begin(); rule != rules.end(); ++rule)
        result.insert(rule.key(), json::requireCase(rules, rule.key(), kProductSubmitKeyRawValues));
    return result;
}

QJsonObject rulesJson(const AutoSubmitRules &rules)
{
    // The reverse of readRules(): one member for each rule, with the submit key as its raw text.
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
    // Every preference is written, even one that still has its default. A saved document therefore
    // pins the values of that moment, and a later change of a default does not reach it.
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
    // Holds the defaults from the struct. The readers below use each field's present value as the
    // fallback, so the defaults are not repeated here.
    ProductPreferences preferences;
    // `field` is both the fallback and the target. The fallback is read before the assignment, so
    // a missing member leaves the field unchanged.
    const auto readBool = [&object](const QString &member, bool &field) {
        field = json::optionalBool(object, member).value_or(field);
    };
    const auto readText = [&object](const QString &member, QString &field) {
        field = json::optionalString(object, member).value_or(field);
    };
    // The table and the field are generic, because each enumeration has its own type and its own
    // raw value table.
    const auto readCase = [&object](const QString &member, const auto &table, auto &field) {
        field = json::optionalCase(object, member, table).value_or(field);
    };

    readBool(key::minimizeOnStart, preferences.minimizeOnStart);
    readBool(key::showMenuBar, preferences.showMenuBar);
    readBool(key::autoPaste, preferences.autoPaste);
    // The stored rules replace the field as a whole; they are not merged with what it held before.
    preferences.autoSubmitRules = readRules(object);
    // Checked as part of reading, so rules that fail validation make the whole load throw and no
    // preferences are returned. PreferencesStore::save() runs the same check before writing.
    AutoSubmitSettings::validate(preferences.autoSubmitRules);
    readBool(key::completionSound, preferences.completionSound);
    readBool(key::recordingShortcutEnabled, preferences.recordingShortcutEnabled);
    readCase(key::recordingShortcutTrigger, kRecordingShortcutTriggerRawValues, preferences.recordingShortcutTrigger);
    readCase(key::appearance, kAppAppearanceRawValues, preferences.appearance);
    readCase(key::mode, kTranscriptionModeRawValues, preferences.mode);
    // The two hosted choices are optional fields, so they are assigned directly: having no value
    // is a valid state and needs no fallback.
    preferences.hostedProvider = json::optionalString(object, key::hostedProvider);
    preferences.hostedModel = json::optionalString(object, key::hostedModel);
    readText(key::language, preferences.language);
    readText(key::microphoneID, preferences.microphoneID);
    readText(key::localModelPath, preferences.localModelPath);
    readText(key::localExecutablePath, preferences.localExecutablePath);
    readBool(key::ollamaEnabled, preferences.ollamaEnabled);
    readText(key::ollamaBase, preferences.ollamaBase);
    readText(key::ollamaModel, preferences.ollamaModel);
    // Taken as stored; the check of the base through APIBase takes place in
    // PreferencesStore::save().
    readText(key::apiBase, preferences.apiBase);
    readBool(key::saveAudioAcrossDevices, preferences.saveAudioAcrossDevices);
    readBool(key::retainPasteText, preferences.retainPasteText);
    // A stored 7 gives 7, and a document without the member keeps the default number of days.
    preferences.pasteRetentionDays = json::optionalInteger(object, key::pasteRetentionDays)
                                         .value_or(preferences.pasteRetentionDays);
    return preferences;
}
