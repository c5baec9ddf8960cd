// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CompactRecordingAction.h"
#include "CompactRecordingIndicator.h"

#include <QuorvantisProduct/model/SessionSnapshot.h>
#include <QuorvantisProduct/model/TranscriptionMode.h>

#include <QList>
#include <QString>

#include <optional>

// The small summary of the recorder that the compact recorder, the recorder page and the menus
// share: one line of text, the indicator, the elapsed time, the meter and up to two actions, as a
// pure function of the session's snapshot, the transcription mode and whether the session has an
// account to record with (ProductSession::hasRecordingAccount).
struct CompactRecordingPresentation {
    CompactRecordingPresentation(const SessionSnapshot &snapshot, TranscriptionMode mode, bool hasRecordingAccount);

    // Seconds; 0 while ready, starting or failed.
    double elapsed = 0;
    QString message;
    CompactRecordingIndicator indicator = CompactRecordingIndicator::idle;
    QList<double> levels;
    bool showsMeter = false;
    // `message` is the live transcript rather than a status line.
    bool showsTranscriptPreview = false;
    std::optional<CompactRecordingAction> primaryAction;
    std::optional<CompactRecordingAction> secondaryAction;
};

// `detail` trimmed of white space and line breaks at both ends; none when nothing is left.
std::optional<QString> trimmedStatusDetail(const std::optional<QString> &detail);
