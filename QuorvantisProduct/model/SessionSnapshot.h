// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "LiveTranscriptionState.h"

#include <QList>
#include <QString>

#include <optional>

// The recorder's phase. The raw values are the case names.
enum class RecordingPhase { ready, starting, recording, paused, finalizing, failed };

QString toString(RecordingPhase phase);
std::optional<RecordingPhase> recordingPhaseFromString(const QString &rawValue);

// The recorder state a driver publishes and the views draw. `SessionSnapshot{}` is the idle
// recorder. It has no stored form.
struct SessionSnapshot {
    RecordingPhase phase = RecordingPhase::ready;
    double elapsed = 0; // seconds captured so far
    QList<double> levels {}; // recent input levels for the meter, oldest first
    QString liveText {};
    QString microphoneName = QStringLiteral("System microphone");
    std::optional<QString> statusDetail {}; // an extra status line, such as a failure message
    LiveTranscriptionState liveTranscriptionState {};
    bool deliveryConfirmed = false; // the transcript's paste was confirmed as delivered

    // A capture is under way: starting, recording, paused or finalizing.
    bool isBusy() const;
    // Audio is being taken: recording or paused.
    bool isCapturing() const;
    // Why live transcription is missing while a capture is under way; nothing when it works or
    // no capture is under way.
    std::optional<QString> transcriptionStatusMessage() const;
    // The same message followed by the reason the provider gave, when it gave one.
    std::optional<QString> explainedTranscriptionStatus() const;
    // The recorder shows the delivery as confirmed: finalizing, confirmed, live text working.
    bool showsConfirmedDelivery() const;

    bool operator==(const SessionSnapshot &) const = default;
};
