// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/JsonWriter.h>

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// The key pressed after a verified paste to send what was pasted: Return, or Ctrl+Return for
// `commandEnter` (the stored name stays as it is).
enum class RecordingSubmitKey { enter, commandEnter };

// Every key, in this order.
QList<RecordingSubmitKey> allRecordingSubmitKeys();
// "enter" or "commandEnter".
QString toString(RecordingSubmitKey key);
std::optional<RecordingSubmitKey> recordingSubmitKeyFromString(const QString &rawValue);

// What became of one automatic submit.
enum class RecordingSubmissionOutcome {
    keyPosted, // both key events were posted to the target
    skippedUnverified, // the paste was not verified, or the focused field could not be confirmed
    skippedTargetChanged, // the target, or the content or selection of its field, changed
    cancelled, // the submission was revoked, or the recording pipeline moved on
    failed, // the target was ready, but the key could not be posted safely
};

// The raw values are the case names.
QString toString(RecordingSubmissionOutcome outcome);
std::optional<RecordingSubmissionOutcome> recordingSubmissionOutcomeFromString(const QString &rawValue);

// The record of one automatic submit, stored inside paste receipts as {"key": …, "outcome": …}.
struct RecordingSubmission {
    RecordingSubmitKey key = RecordingSubmitKey::enter;
    RecordingSubmissionOutcome outcome = RecordingSubmissionOutcome::cancelled;

    QJsonObject toJson() const;
    // The same object, written straight into a large document.
    void writeJson(json::Writer &writer) const;
    // Both members are required and must hold known raw values; throws JsonError otherwise.
    static RecordingSubmission fromJson(const QJsonObject &object);

    bool operator==(const RecordingSubmission &) const = default;
};
