// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordingItem.h"

#include "OriginStation.h"

#include <QuorvantisFoundation/Json.h>
#include <QuorvantisFoundation/Uuid.h>

#include <QJsonArray>

namespace {
// Both string conversions, the reader and the two writers go through this table. Changing a
// spelling here would stop entries stored with the old one from being recognised.
constexpr RawValueTable<RecordingTranscriptionState, 4> kTranscriptionStates { {
    { RecordingTranscriptionState::pending, "pending" },
    { RecordingTranscriptionState::failed, "failed" },
    { RecordingTranscriptionState::interrupted, "interrupted" },
    { RecordingTranscriptionState::complete, "complete" },
} };

// The reader and both writers share these member names, so they stay in step. Renaming one breaks
// stored documents: a required member is then missing and throws, while an optional one silently
// reads as no value.
const QString kRecordingItemId = QStringLiteral("id");
const QString kStart = QStringLiteral("start");
const QString kRecordingItemText = QStringLiteral("text");
const QString kTitle = QStringLiteral("title");
const QString kRecordingItemCreatedAt = QStringLiteral("createdAt");
const QString kDuration = QStringLiteral("duration");
const QString kSegments = QStringLiteral("segments");
const QString kAudioURL = QStringLiteral("audioURL");
const QString kRawText = QStringLiteral("rawText");
const QString kIsSaved = QStringLiteral("isSaved");
const QString kTranscriptionState = QStringLiteral("transcriptionState");
const QString kHostedTranscriptLimit = QStringLiteral("hostedTranscriptLimit");
const QString kRecordingItemOriginStation = QStringLiteral("originStation");
const QString kRecordingItemOriginDeviceID = QStringLiteral("originDeviceID");
const QString kPreviousTranscripts = QStringLiteral("previousTranscripts");

// A template, so that QJsonObject and json::TreeObject documents go through the same checks. No
// text gives no URL, but text that does not parse throws instead of being dropped.
template<typename Object>
std::optional<QUrl> optionalUrl(const Object &object, const QString &key)
{
    const std::optional<QString> text = json::optionalString(object, key);
    if (!text)
        return std::nullopt;
    // Strict parsing rejects a malformed address such as one containing "%zz", which Qt's default
    // tolerant mode would repair into a different URL.
    const QUrl url(*text, QUrl::StrictMode);
    if (!url.isValid())
        throw JsonError(QStringLiteral("\"%1\" is not an address").arg(key));
    return url;
}

// The element forms read from either kind of document.
template<typename Object>
TranscriptSegment segmentFrom(const Object &object)
{
    return TranscriptSegment {
        .id = json::requireUuid(object, kRecordingItemId),
        .start = json::requireDouble(object, kStart),
        .text = json::requireString(object, kRecordingItemText),
    };
}

template<typename Object>
RecordingItem recordingFrom(const Object &object)
{
    // Segments are converted before the entry is built, so one bad segment makes the whole
    // recording fail to read and no partial entry is returned.
    const auto segmentElements = json::requireObjectElements(json::requireArray(object, kSegments), kSegments);
    QList<TranscriptSegment> segments;
    segments.reserve(segmentElements.size());
    for (const auto &segment : segmentElements)
        segments.append(TranscriptSegment::fromJson(segment));

    // Stays without a value when the member is absent, which is distinct from an empty list. The
    // writers keep the same distinction, so an entry compares equal after a round trip.
    std::optional<QStringList> previousTranscripts;
    if (const auto texts = json::optionalArray(object, kPreviousTranscripts))
        previousTranscripts = json::requireStringElements(*texts, kPreviousTranscripts);

    // Designated initialisers must follow the declaration order of the struct, and they are
    // evaluated in that order. Once the arrays above have been read, the first bad member in this
    // order decides which error is thrown.
    return RecordingItem {
        .id = json::requireString(object, kRecordingItemId),
        .title = json::requireString(object, kTitle),
        .createdAt = json::requireReferenceDate(object, kRecordingItemCreatedAt),
        .duration = json::requireDouble(object, kDuration),
        .segments = segments,
        .audioURL = optionalUrl(object, kAudioURL),
        .rawText = json::optionalString(object, kRawText),
        .isSaved = json::requireBool(object, kIsSaved),
        .transcriptionState = json::optionalCase(object, kTranscriptionState, kTranscriptionStates),
        .hostedTranscriptLimit = json::optionalDouble(object, kHostedTranscriptLimit),
        .originStation = json::optionalString(object, kRecordingItemOriginStation),
        .originDeviceID = json::optionalUuid(object, kRecordingItemOriginDeviceID),
        .previousTranscripts = previousTranscripts,
    };
}
}

QString toString(RecordingTranscriptionState state)
{
    return rawValueOf(kTranscriptionStates, state);
}

std::optional<RecordingTranscriptionState> recordingTranscriptionStateFromString(const QString &rawValue)
{
    return valueOfRaw(kTranscriptionStates, rawValue);
}

QJsonObject TranscriptSegment::toJson() const
{
    return QJsonObject {
        { kRecordingItemId, uuidText(id) },
        { kStart, json::numberValue(start, kStart) },
        { kRecordingItemText, text },
    };
}

void TranscriptSegment::writeJson(json::Writer &writer) const
{
    // Checked before the object is opened, so a bad start writes nothing of this segment. The
    // recording around it is already partly written by then, so a caller that catches the error
    // must not use that output.
    const double checkedStart = json::finiteNumber(start, kStart);
    writer.beginObject();
    writer.key(kRecordingItemId);
    writer.text(uuidText(id));
    writer.key(kStart);
    writer.number(checkedStart);
    writer.key(kRecordingItemText);
    writer.text(text);
    writer.endObject();
}

TranscriptSegment TranscriptSegment::fromJson(const QJsonObject &object)
{
    return segmentFrom(object);
}

TranscriptSegment TranscriptSegment::fromJson(const json::TreeObject &object)
{
    return segmentFrom(object);
}

QString RecordingItem::text() const
{
    // One segment's text is shared, not copied: a dictation of a megabyte is often one segment,
    // and views ask for the text on the main thread.
    if (segments.size() == 1)
        return segments.front().text;
    // Two segments "a" and "b" give "a", a blank line, then "b"; a recording without segments
    // gives empty text.
    QStringList texts;
    for (const TranscriptSegment &segment : segments)
        texts.append(segment.text);
    return texts.join(QStringLiteral("\n\n"));
}

bool RecordingItem::needsTranscription() const
{
    // An entry with no stored state counts as needing nothing, like a complete one.
    return transcriptionState && *transcriptionState != RecordingTranscriptionState::complete;
}

RecordingItem RecordingItem::make(RecordingItem fields)
{
    // `fields` is this function's own copy, so the caller's entry keeps its label even when the
    // new one loses it.
    fields.originStation = OriginStation::validated(fields.originStation);
    return fields;
}

QJsonObject RecordingItem::toJson() const
{
    // Built first, so a segment that throws ends the call before the entry's object exists.
    QJsonArray segmentArray;
    for (const TranscriptSegment &segment : segments)
        segmentArray.append(segment.toJson());

    QJsonObject object {
        { kRecordingItemId, id },
        { kTitle, title },
        { kRecordingItemCreatedAt, json::referenceDateValue(createdAt) },
        { kDuration, json::numberValue(duration, kDuration) },
        { kSegments, segmentArray },
        { kIsSaved, isSaved },
    };
    // From here on a member is inserted only when it has a value; a present but empty list is
    // still written. The URL is fully encoded so that the strict parse in optionalUrl accepts it
    // again: a space in a file name goes out as %20.
    if (audioURL)
        object.insert(kAudioURL, audioURL->toString(QUrl::FullyEncoded));
    if (rawText)
        object.insert(kRawText, *rawText);
    if (transcriptionState)
        object.insert(kTranscriptionState, toString(*transcriptionState));
    if (hostedTranscriptLimit)
        object.insert(kHostedTranscriptLimit, json::numberValue(*hostedTranscriptLimit, kHostedTranscriptLimit));
    if (originStation)
        object.insert(kRecordingItemOriginStation, *originStation);
    if (originDeviceID)
        object.insert(kRecordingItemOriginDeviceID, uuidText(*originDeviceID));
    if (previousTranscripts)
        object.insert(kPreviousTranscripts, QJsonArray::fromStringList(*previousTranscripts));
    return object;
}

void RecordingItem::writeJson(json::Writer &writer) const
{
    // The entry's own numbers are all checked before the first write, so a bad one leaves the
    // writer untouched. Segment starts are checked later, each in its own writeJson().
    const double checkedCreatedAt = json::referenceDateNumber(createdAt);
    const double checkedDuration = json::finiteNumber(duration, kDuration);
    // Called for its exception alone; the value itself is written further down.
    if (hostedTranscriptLimit)
        json::finiteNumber(*hostedTranscriptLimit, kHostedTranscriptLimit);

    // The members in Qt's order, sorted by name, as toJson() gives them.
    writer.beginObject();
    // A new member has to be placed here by hand at its sorted position, and also added to
    // toJson(), where QJsonObject does the sorting.
    if (audioURL) {
        writer.key(kAudioURL);
        writer.text(audioURL->toString(QUrl::FullyEncoded));
    }
    writer.key(kRecordingItemCreatedAt);
    writer.number(checkedCreatedAt);
    writer.key(kDuration);
    writer.number(checkedDuration);
    if (hostedTranscriptLimit) {
        writer.key(kHostedTranscriptLimit);
        writer.number(*hostedTranscriptLimit);
    }
    writer.key(kRecordingItemId);
    writer.text(id);
    writer.key(kIsSaved);
    writer.boolean(isSaved);
    // Capitals count in the order: `originDeviceID` comes before `originStation` because D sorts
    // before S.
    if (originDeviceID) {
        writer.key(kRecordingItemOriginDeviceID);
        writer.text(uuidText(*originDeviceID));
    }
    if (originStation) {
        writer.key(kRecordingItemOriginStation);
        writer.text(*originStation);
    }
    if (previousTranscripts) {
        writer.key(kPreviousTranscripts);
        writer.beginArray();
        for (const QString &transcript : *previousTranscripts)
            writer.text(transcript);
        writer.endArray();
    }
    if (rawText) {
        writer.key(kRawText);
        writer.text(*rawText);
    }
    writer.key(kSegments);
    writer.beginArray();
    // Each segment writes a complete object as the next array element, so no intermediate
    // QJsonArray is built for a long transcript.
    for (const TranscriptSegment &segment : segments)
        segment.writeJson(writer);
    writer.endArray();
    writer.key(kTitle);
    writer.text(title);
    if (transcriptionState) {
        writer.key(kTranscriptionState);
        writer.text(toString(*transcriptionState));
    }
    writer.endObject();
}

RecordingItem RecordingItem::fromJson(const QJsonObject &object)
{
    return recordingFrom(object);
}

RecordingItem RecordingItem::fromJson(const json::TreeObject &object)
{
    return recordingFrom(object);
}
