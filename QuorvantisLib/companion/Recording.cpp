// SPDX-License-Identifier: GPL-3.0-or-later
#include "Recording.h"

#include <QuorvantisFoundation/CanonicalEquivalence.h>
#include <QuorvantisFoundation/Graphemes.h>
#include <QuorvantisFoundation/Iso8601.h>
#include <QuorvantisFoundation/Json.h>
#include <QuorvantisFoundation/WhiteSpace.h>

#include <QJsonArray>
#include <QLocale>
#include <QRegularExpression>

#include <cmath>

namespace {
// Maps a recording to and from the companion's JSON and derives what a list shows of it. Reading
// and writing share the key names below, so a renamed key changes both directions together. The
// snippet is cut from the display text, and the creation date is parsed on demand by trying
// several timestamp forms in turn. The record itself keeps the timestamp as text, so one that
// cannot be parsed still survives being read and written.
const QString kRecordingId = QStringLiteral("id");
const QString kAudioPath = QStringLiteral("audio_path");
const QString kRawText = QStringLiteral("raw_text");
const QString kProcessedText = QStringLiteral("processed_text");
const QString kProcessingMode = QStringLiteral("processing_mode");
const QString kModelUsed = QStringLiteral("model_used");
const QString kEnhancementModel = QStringLiteral("enhancement_model");
const QString kDurationMs = QStringLiteral("duration_ms");
const QString kLanguage = QStringLiteral("language");
const QString kTags = QStringLiteral("tags");
const QString kProjectId = QStringLiteral("project_id");
const QString kMachineId = QStringLiteral("machine_id");
const QString kCreatedAt = QStringLiteral("created_at");

// Counted in grapheme clusters, not UTF-16 units, so the cut cannot split an emoji or a letter
// from its accent.
constexpr qsizetype kSnippetLength = 140;

// An absent value leaves its key out instead of writing null.
void insertPresent(QJsonObject &object, const QString &key, const std::optional<QString> &value)
{
    if (value)
        object.insert(key, *value);
}

// Two absent texts are equal, but an absent text and an empty one are not.
bool equalOptionalTexts(const std::optional<QString> &first, const std::optional<QString> &second)
{
    if (!first || !second)
        return first.has_value() == second.has_value();
    return canonicallyEqual(*first, *second);
}

// Order counts: the tags "a", "b" differ from "b", "a".
bool equalLists(const QStringList &first, const QStringList &second)
{
    if (first.size() != second.size())
        return false;
    for (qsizetype index = 0; index < first.size(); ++index) {
        if (!canonicallyEqual(first[index], second[index]))
            return false;
    }
    return true;
}

// A date and time with a space between them and an offset of hours, with or without minutes.
const QRegularExpression &spacedWithOffset()
{
    // The pattern covers the whole text: "2024-05-01 10:20:30.25+02", "+0200" and "+02:00" endings
    // match, a "Z" ending or no offset does not. Digits are checked for shape only, not range.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}(?:\.\d{1,6})?[+-]\d{2}(?::?\d{2})?)")));
    return pattern;
}

// Hours run from 00 to 23 and minutes from 00 to 59, so "+23:59" passes and "+24:00" does not. The
// \z refuses a trailing line break, which $ would let through.
const QRegularExpression &offsetInRange()
{
    static const QRegularExpression pattern(QStringLiteral(R"([+-](?:[01]\d|2[0-3])(?::?[0-5]\d)?\z)"));
    return pattern;
}

// Meaningful only for text already known to carry an offset: the end of a bare date such as
// "2024-05-01" would match too.
const QRegularExpression &offsetOfHoursOnly()
{
    static const QRegularExpression pattern(QStringLiteral(R"([+-]\d{2}\z)"));
    return pattern;
}

// "yyyy-MM-dd HH:mm:ss" in the C locale, as a time in UTC.
std::optional<QDateTime> parseFixedUtc(const QString &text)
{
    // The first space divides date from time. The rest must be exactly hours, minutes and seconds,
    // so a fraction or an offset makes the time invalid and the result empty.
    const qsizetype space = text.indexOf(u' ');
    if (space < 0)
        return std::nullopt;
    const QLocale c = QLocale::c();
    const QDate date = c.toDate(text.left(space), QStringLiteral("yyyy-MM-dd"));
    const QTime time = c.toTime(text.mid(space + 1), QStringLiteral("HH:mm:ss"));
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time, Qt::UTC);
}
}

QJsonObject Recording::toJson() const
{
    QJsonObject object {
        { kRecordingId, id },
        { kRawText, rawText },
        { kProcessingMode, processingMode },
        { kDurationMs, durationMs },
        { kTags, QJsonArray::fromStringList(tags) },
        { kCreatedAt, createdAt },
    };
    insertPresent(object, kAudioPath, audioPath);
    insertPresent(object, kProcessedText, processedText);
    insertPresent(object, kModelUsed, modelUsed);
    insertPresent(object, kEnhancementModel, enhancementModel);
    insertPresent(object, kLanguage, language);
    insertPresent(object, kProjectId, projectId);
    insertPresent(object, kMachineId, machineId);
    return object;
}

Recording Recording::fromJson(const QJsonObject &object)
{
    const std::optional<QJsonArray> tags = json::optionalArray(object, kTags);
    // Fields that are not optional take a default when their key is missing: empty text, "raw" or
    // 0. toJson writes those defaults out, so reading and rewriting a sparse object can add keys.
    return Recording {
        .id = json::requireString(object, kRecordingId),
        .audioPath = json::optionalString(object, kAudioPath),
        .rawText = json::optionalString(object, kRawText).value_or(QString()),
        .processedText = json::optionalString(object, kProcessedText),
        .processingMode = json::optionalString(object, kProcessingMode).value_or(QStringLiteral("raw")),
        .modelUsed = json::optionalString(object, kModelUsed),
        .enhancementModel = json::optionalString(object, kEnhancementModel),
        .durationMs = json::optionalInteger(object, kDurationMs).value_or(0),
        .language = json::optionalString(object, kLanguage),
        .tags = tags ? json::requireStringElements(*tags, kTags) : QStringList(),
        .projectId = json::optionalString(object, kProjectId),
        .machineId = json::optionalString(object, kMachineId),
        .createdAt = json::optionalString(object, kCreatedAt).value_or(QString()),
    };
}

QString Recording::displayText() const
{
    // Trimming serves only the test; the text is returned with its outer white space.
    if (processedText && !trimmedOfUnicodeWhiteSpace(*processedText).isEmpty())
        return *processedText;
    return rawText;
}

QString Recording::snippet() const
{
    QString text = displayText();
    // Each line feed becomes one space, so a blank line between paragraphs leaves two spaces. This
    // comes before the trim, which then removes those at the ends.
    text.replace(u'\n', u' ');
    text = trimmedOfUnicodeWhiteSpace(text);
    if (text.isEmpty())
        return QStringLiteral("No transcript");
    // Measured after trimming, so outer white space uses up none of the limit: 140 characters stay
    // whole, 141 become the first 140 and "…".
    if (!exceedsGraphemeCount(text, kSnippetLength))
        return text;
    return leadingGraphemes(text, kSnippetLength).toString() + u'…';
}

bool Recording::isEnhanced() const
{
    return processingMode == QLatin1String("enhanced");
}

double Recording::durationSeconds() const
{
    return double(durationMs) / 1000;
}

QString Recording::durationLabel() const
{
    // Rounding comes before the split into minutes, so 59,600 ms shows as "1:00" and not "60s".
    // Minutes are not carried into hours: 3,725,000 ms gives "62:05".
    const qint64 seconds = std::llround(durationSeconds());
    if (seconds < 60)
        return QString::number(seconds % 60) + u's';
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

std::optional<QDateTime> Recording::createdDate() const
{
    return parseDate(createdAt);
}

std::optional<QDateTime> Recording::parseDate(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    QString internetForm = text;
    if (spacedWithOffset().match(text).hasMatch()) {
        // An impossible offset ends the parse here, so the result does not depend on how the
        // parser below treats it.
        if (!offsetInRange().match(text).hasMatch())
            return std::nullopt;
        // The internet form needs a "T" and offset minutes: "2024-05-01 10:20:30+02" becomes
        // "2024-05-01T10:20:30+02:00".
        internetForm.replace(u' ', u'T');
        if (offsetOfHoursOnly().match(internetForm).hasMatch())
            internetForm += QStringLiteral(":00");
    }
    if (std::optional<QDateTime> date = parseIso8601(internetForm, FractionalSeconds::With))
        return date;
    if (std::optional<QDateTime> date = parseIso8601(internetForm, FractionalSeconds::Without))
        return date;
    // Takes the original text, since this form is split at its space.
    return parseFixedUtc(text);
}

bool Recording::operator==(const Recording &other) const
{
    // Compares each field by hand, so a new field must be added here as well as in toJson and
    // fromJson. Timestamps compare as text: one instant written with "Z" and with "+00:00" makes
    // two recordings unequal.
    return canonicallyEqual(id, other.id) && equalOptionalTexts(audioPath, other.audioPath)
        && canonicallyEqual(rawText, other.rawText) && equalOptionalTexts(processedText, other.processedText)
        && canonicallyEqual(processingMode, other.processingMode) && equalOptionalTexts(modelUsed, other.modelUsed)
        && equalOptionalTexts(enhancementModel, other.enhancementModel) && durationMs == other.durationMs
        && equalOptionalTexts(language, other.language) && equalLists(tags, other.tags)
        && equalOptionalTexts(projectId, other.projectId) && equalOptionalTexts(machineId, other.machineId)
        && canonicallyEqual(createdAt, other.createdAt);
}
