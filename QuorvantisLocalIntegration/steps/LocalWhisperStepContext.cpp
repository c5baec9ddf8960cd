// SPDX-License-Identifier: GPL-3.0-or-later
#include "LocalWhisperStepContext.h"

#include <QuorvantisFoundation/Json.h>

#include <QJsonArray>

#include <limits>

namespace {

// Both directions of the conversion use this one key, so what toJson writes is what fromJson looks
// for; requireTokens also borrows it to wrap single elements.
const QString kPromptTokens = QStringLiteral("promptTokens");

// Keeps the array's order and length; an empty array gives an empty list, while one bad element
// fails the whole read.
QList<qint32> requireTokens(const QJsonObject &object)
{
    const QJsonArray array = json::requireArray(object, kPromptTokens);
    QList<qint32> tokens;
    tokens.reserve(array.size());
    for (qsizetype index = 0; index < array.size(); ++index) {
        // Each element read as a field of its own, so that it gets the strict integer check.
        const QJsonObject element{{kPromptTokens, array.at(index)}};
        const qint64 token = json::requireInteger(element, kPromptTokens);
        // Checked before narrowing: 2147483648 would not fit and would turn into a different
        // token. This is only the type's range; the protocol's narrower 0 to 51865 is enforced
        // when a response is validated.
        if (token < std::numeric_limits<qint32>::min() || token > std::numeric_limits<qint32>::max())
            throw JsonError(QStringLiteral("\"promptTokens\" holds a number out of range"));
        tokens.append(qint32(token));
    }
    return tokens;
}

} // namespace

// Checks shape, not meaning: a negative offset or a malformed digest passes here.
LocalWhisperStepContext LocalWhisperStepContext::fromJson(const QJsonObject &object)
{
    return {
        .schemaVersion = json::requireInteger(object, QStringLiteral("schemaVersion")),
        .nextOffsetSamples16k = json::requireInteger(object, QStringLiteral("nextOffsetSamples16k")),
        .helperSHA256 = json::requireString(object, QStringLiteral("helperSHA256")),
        .modelSHA256 = json::requireString(object, QStringLiteral("modelSHA256")),
        .settingsSHA256 = json::requireString(object, QStringLiteral("settingsSHA256")),
        .resolvedLanguage = json::requireString(object, QStringLiteral("resolvedLanguage")),
        .promptTokens = requireTokens(object),
    };
}

QJsonObject LocalWhisperStepContext::toJson() const
{
    // The array is written even when there are no tokens, because fromJson requires the key.
    QJsonArray tokens;
    for (const qint32 token : promptTokens)
        tokens.append(token);
    return {
        {QStringLiteral("schemaVersion"), schemaVersion},
        {QStringLiteral("nextOffsetSamples16k"), nextOffsetSamples16k},
        {QStringLiteral("helperSHA256"), helperSHA256},
        {QStringLiteral("modelSHA256"), modelSHA256},
        {QStringLiteral("settingsSHA256"), settingsSHA256},
        {QStringLiteral("resolvedLanguage"), resolvedLanguage},
        {kPromptTokens, tokens},
    };
}
