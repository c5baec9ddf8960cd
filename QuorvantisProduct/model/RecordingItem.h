// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/JsonTree.h>
#include <QuorvantisFoundation/JsonWriter.h>
#include <QuorvantisFoundation/ReferenceDate.h>

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <optional>

// One timed piece of a transcript.
struct TranscriptSegment {
    QUuid id;
    double start = 0; // seconds from the beginning of the recording
    QString text;

    QJsonObject toJson() const;
    // The same object, written straight into a large document.
    void writeJson(json::Writer &writer) const;
    // Every member is required; throws JsonError otherwise.
    static TranscriptSegment fromJson(const QJsonObject &object);
    static TranscriptSegment fromJson(const json::TreeObject &object);

    bool operator==(const TranscriptSegment &) const = default;
};

// Where a Library entry's transcription stands: `pending` keeps the capture while its final
// transcript is still outstanding.
enum class RecordingTranscriptionState { pending, failed, interrupted, complete };

// The raw values are the case names; they are also the state's JSON form, a bare string.
QString toString(RecordingTranscriptionState state);
std::optional<RecordingTranscriptionState> recordingTranscriptionStateFromString(const QString &rawValue);

// One Library entry: the element form of the Library file, of what the hosted Library exchanges and
// of what the control interface reports. Optional fields without a value are not written, and read
// back from a missing member or null.
struct RecordingItem {
    QString id; // unique within a Library
    QString title;
    ReferenceDate createdAt;
    double duration = 0; // seconds
    QList<TranscriptSegment> segments;
    std::optional<QUrl> audioURL {}; // a local file URL for Library audio
    std::optional<QString> rawText {}; // the transcript before a text enhancement replaced the segments
    bool isSaved = false; // false holds back Library replacement and quitting
    std::optional<RecordingTranscriptionState> transcriptionState {};
    std::optional<double> hostedTranscriptLimit {}; // seconds; the hosted limit that stopped live text
    std::optional<QString> originStation {}; // label of the computer that made the recording
    std::optional<QUuid> originDeviceID {}; // the installation that made the recording
    std::optional<QStringList> previousTranscripts {}; // texts a re-transcription replaced

    // The segments' texts joined with a blank line.
    QString text() const;
    // The transcription is pending, failed or interrupted.
    bool needsTranscription() const;

    // A new entry: every field as given, except the origin station, which is kept only when it is
    // a valid station label (OriginStation::validated). Reading keeps a stored label as it stands.
    static RecordingItem make(RecordingItem fields);

    // Throws JsonError, and writes nothing, when a number is not finite.
    QJsonObject toJson() const;
    // The same object, written straight into a large document (the Library file); throws
    // JsonError before writing a number that is not finite.
    void writeJson(json::Writer &writer) const;
    // Takes the members as stored: the origin station is not checked here.
    static RecordingItem fromJson(const QJsonObject &object);
    // The same from a large document (the Library file).
    static RecordingItem fromJson(const json::TreeObject &object);

    bool operator==(const RecordingItem &) const = default;
};
