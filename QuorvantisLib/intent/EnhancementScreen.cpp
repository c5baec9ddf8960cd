// SPDX-License-Identifier: GPL-3.0-or-later
#include "EnhancementScreen.h"

#include <QuorvantisFoundation/WhiteSpace.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QList>
#include <QRegularExpression>
#include <QStringList>

#include <optional>

namespace {

// Dictated instructions: asking for a message to be written, telling someone what to do, asking
// for a change of tone. No anchors: a match may start or end inside a word.
const char *const kInstructionPatterns[] = {
    R"((?:write|draft|compose|create)\s+(?:an?\s+)?(?:email|message|response|reply|letter|note|text|slack|dm))",
    R"((?:give|provide|send)\s+(?:them|him|her|it|the\s+agent|the\s+team)\s+(?:full\s+)?instructions)",
    R"((?:tell|ask)\s+(?:them|him|her|it|the\s+agent)\s+(?:to|that))",
    R"((?:make\s+it|make\s+this)\s+(?:sound|look|read)\s+(?:more\s+)?(?:professional|formal|casual|friendly|better))",
    R"((?:ok\s+so|okay\s+so|alright\s+so)\s+(?:say|write|tell|put))",
    R"((?:i\s+need|i\s+want)\s+(?:the\s+agent|it|them|you)\s+to\s+(?:build|create|implement|design|make))",
};

// The six patterns, compiled once per process; none at all when any of them does not compile.
const std::optional<QList<QRegularExpression>> &instructionPatterns()
{
    static const std::optional<QList<QRegularExpression>> patterns = [] {
        QList<QRegularExpression> compiled;
        for (const char *source : kInstructionPatterns) {
            QRegularExpression pattern(QString::fromLatin1(source), QRegularExpression::CaseInsensitiveOption
                                                                        | QRegularExpression::UseUnicodePropertiesOption);
            if (!pattern.isValid())
                return std::optional<QList<QRegularExpression>>();
            pattern.optimize();
            compiled.append(std::move(pattern));
        }
        return std::optional<QList<QRegularExpression>>(std::move(compiled));
    }();
    return patterns;
}

// The phrases of the trigger list; nothing when it is not a JSON array of strings.
std::optional<QStringList> decodeTriggers(const QString &json)
{
    const QString trimmed = trimmedOfUnicodeWhiteSpace(json);
    if (trimmed.isEmpty())
        return QStringList();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(trimmed.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QStringList phrases;
    for (const QJsonValue &value : document.array()) {
        if (!value.isString())
            return std::nullopt;
        phrases.append(value.toString());
    }
    return phrases;
}

}

namespace EnhancementScreen {

bool mayRequireEnhancement(const QString &text, const QString &enhanceTriggersJSON)
{
    const std::optional<QStringList> triggers = decodeTriggers(enhanceTriggersJSON);
    if (!triggers)
        return true;
    const QString lowered = text.toLower();
    for (const QString &trigger : *triggers) {
        const QString phrase = trigger.toLower();
        if (phrase.isEmpty() || lowered.contains(phrase))
            return true;
    }
    const std::optional<QList<QRegularExpression>> &patterns = instructionPatterns();
    if (!patterns)
        return true;
    for (const QRegularExpression &pattern : *patterns)
        if (pattern.match(text).hasMatch())
            return true;
    return false;
}

}
