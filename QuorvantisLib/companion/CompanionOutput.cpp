// SPDX-License-Identifier: GPL-3.0-or-later
#include "CompanionOutput.h"

#include <QuorvantisLib/diagnostics/NativeErrorSanitizer.h>

#include <QuorvantisFoundation/Graphemes.h>
#include <QuorvantisFoundation/WhiteSpace.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <initializer_list>

namespace CLIRunner {
namespace {
// Interprets the text of a finished run, either as a failure message to show or as a transcript.
// parseError handles only text that begins with this prefix, while the two transcript readers
// share one search for a JSON object. parseJSON falls back to plain lines when that object offers
// no text; parseRawTranscript has no such fallback.
const QString failurePrefix = QStringLiteral("ERROR:");
constexpr qsizetype shownMessageLength = 120;

bool containsAny(const QString &text, std::initializer_list<const char *> markers)
{
    for (const char *marker : markers) {
        if (text.contains(QLatin1String(marker)))
            return true;
    }
    return false;
}

// The object from the first "{" through the last "}", when that span is one JSON object.
std::optional<QJsonObject> transcriptObject(const QString &output)
{
    const qsizetype opening = output.indexOf(u'{');
    const qsizetype closing = output.lastIndexOf(u'}');
    // A missing closing brace gives -1 and so ends here too, as does a last "}" that stands before
    // the first "{".
    if (opening < 0 || closing <= opening)
        return std::nullopt;
    // For "done {"raw_text":"hi"} ok" the braces are at 5 and 21, so 21 - 5 + 1 = 17 characters
    // are parsed. Two separate objects make one span that is not valid JSON, which gives none.
    const QJsonDocument document = QJsonDocument::fromJson(output.mid(opening, closing - opening + 1).toUtf8());
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

std::optional<QString> nonEmptyText(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString() || value.toString().isEmpty())
        return std::nullopt;
    return value.toString();
}
}

std::optional<QString> parseError(const QString &output, bool serviceAPI)
{
    const QString trimmed = trimmedOfUnicodeWhiteSpace(output);
    if (!trimmed.startsWith(failurePrefix))
        return std::nullopt;
    // Redaction comes before the cut to shownMessageLength below, so that the cut cannot split a
    // credential before the sanitizer has seen it whole.
    const QString body = NativeErrorSanitizer::sanitize(trimmedOfUnicodeWhiteSpace(QStringView(trimmed).mid(failurePrefix.size())));
    const QString lowered = body.toLower();
    // The markers are in lower case because they are sought in the lowered text. This test
    // precedes the quota test, so a message with both "401" and "429" reads as an authentication
    // failure.
    if (containsAny(lowered, { "401", "incorrect api key", "invalid_api_key", "invalid or expired" })) {
        return serviceAPI ? QStringLiteral("Quorvantis API authentication failed — check the API connection in Settings")
                          : QStringLiteral("OpenAI API key invalid or expired — update it in Quorvantis Settings");
    }
    if (containsAny(lowered, { "429", "exceeded your current quota", "insufficient_quota", "quota exceeded" })) {
        return serviceAPI ? QStringLiteral("Quorvantis API request limit reached — try again later")
                          : QStringLiteral("OpenAI quota exceeded — check the OpenAI account billing");
    }
    // Sought in the body as written, since a marker with capitals would not occur in the lowered
    // text.
    if (body.contains(QLatin1String("OpenAI API key not configured")))
        return QStringLiteral("OpenAI API key not configured on this computer");
    // The limit counts graphemes, so a character made of several code units is not cut in half.
    if (!body.isEmpty())
        return leadingGraphemes(body, shownMessageLength).toString();
    return QStringLiteral("Transcription failed");
}

std::optional<QString> parseJSON(const QString &output)
{
    if (const std::optional<QJsonObject> object = transcriptObject(output)) {
        if (std::optional<QString> processed = nonEmptyText(*object, QStringLiteral("processed_text")))
            return processed;
        if (std::optional<QString> raw = nonEmptyText(*object, QStringLiteral("raw_text")))
            return raw;
    }
    // Reached without an object, or when both of its texts are missing, empty or not strings. From
    // "Transcribing", "Saved x" and " hello " the result is "hello".
    for (const QString &line : output.split(u'\n')) {
        const QString trimmed = trimmedOfUnicodeWhiteSpace(line);
        if (trimmed.isEmpty() || trimmed.startsWith(u'{') || trimmed.contains(QLatin1String("Transcribing"))
            || trimmed.startsWith(QLatin1String("Saved")) || trimmed.startsWith(failurePrefix))
            continue;
        return trimmed;
    }
    return std::nullopt;
}

std::optional<QString> parseRawTranscript(const QString &output)
{
    const std::optional<QJsonObject> object = transcriptObject(output);
    if (!object)
        return std::nullopt;
    std::optional<QString> raw = nonEmptyText(*object, QStringLiteral("raw_text"));
    // nonEmptyText lets a text of blanks through, so it is trimmed for this test only; the
    // returned text keeps its outer white space.
    if (!raw || trimmedOfUnicodeWhiteSpace(*raw).isEmpty())
        return std::nullopt;
    return raw;
}
}
