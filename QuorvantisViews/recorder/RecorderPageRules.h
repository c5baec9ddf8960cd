// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisProduct/model/SessionSnapshot.h>
#include <QuorvantisProduct/model/TranscriptionMode.h>

#include <QString>

// The rules of the recorder page, as pure functions of the session's published values.

// Which part of the page follows the status row.
enum class RecorderSection { capturing, finalizing, idle };
RecorderSection recorderSection(RecordingPhase phase);

// The least height of the space above the record button: less while a recording is on screen.
int recorderTopSpacing(RecordingPhase phase);

// The one-line status under the elapsed time.
QString recorderStatus(const SessionSnapshot &snapshot);

// The record button's accessible name.
QString recordButtonName(RecordingPhase phase);

// The text of the live transcript while capturing.
QString liveTranscriptText(const SessionSnapshot &snapshot);

// The message above the transcript preview while the transcript is finished.
QString finalizingMessage(const SessionSnapshot &snapshot, TranscriptionMode mode);

// The line naming where transcription runs.
QString transcriptionLine(TranscriptionMode mode);

// "Set up local transcription…" shows: local mode without a speech model, outside the preview,
// whatever the account.
bool showsLocalTranscriptionSetup(bool isPreview, TranscriptionMode mode, const QString &localModelPath);

// The microphone-access hint and its settings link show: the microphone is starting and the
// engine's status asks for microphone access.
bool showsMicrophoneAccessHint(const SessionSnapshot &snapshot);

// The line under the page.
QString recorderFooter(bool minimizeOnStart);

// The texts of a confirmation dialog.
struct ConfirmationText {
    QString title;
    QString destructive;
    QString cancel;
    QString message;

    bool operator==(const ConfirmationText &) const = default;
};

// The discard confirmation, which reads the phase each time it is drawn.
ConfirmationText discardConfirmation(RecordingPhase phase);
// The confirmation before a capture that could not be saved is discarded.
ConfirmationText captureDiscardConfirmation();
