// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "RecordingFlowPhase.h"

#include <QuorvantisLib/capture/CaptureInputWatch.h>
#include <QuorvantisLib/delivery/RecentPaste.h>
#include <QuorvantisLib/delivery/RecordingSubmission.h>
#include <QuorvantisLib/target/RecordingPasteTargetSelection.h>
#include <QuorvantisLib/transcription/TranscriptionResult.h>
#include <QuorvantisLib/trigger/RecordingTrigger.h>

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// What a session driver reads and drives of a recording engine: its published state, the
// settings it passes on, the capture controls and its change announcements. RecordingEngine is
// the one real implementation; the driver's tests put a fake in its place.
class RecordingEngineControls {
public:
    virtual ~RecordingEngineControls() = default;

    virtual bool isRecording() const = 0;
    virtual bool isWarmingUpCapture() const = 0;
    virtual bool isPaused() const = 0;
    virtual bool isTranscribing() const = 0;
    virtual bool canStartRecording() const = 0;
    virtual bool captureIsActive() const = 0;
    virtual const RecordingFlowPhase &flowPhase() const = 0;
    virtual const QString &statusMessage() const = 0;
    virtual const std::optional<QString> &blockedReason() const = 0;
    virtual double recordingDuration() const = 0;
    virtual const QString &liveTranscriptionText() const = 0;
    virtual double audioLevel() const = 0;
    // What reaches the running capture; sound when none runs.
    virtual CaptureInput captureInput() const = 0;
    // Newest first.
    virtual const QList<TranscriptionResult> &recentTranscriptions() const = 0;
    virtual const QList<RecentPaste> &recentPastes() const = 0;

    virtual void setAutoPasteEnabled(bool enabled) = 0;
    virtual void setTranscriptionLanguage(const QString &language) = 0;
    virtual void setAutomaticSubmitKey(std::optional<RecordingSubmitKey> key) = 0;

    virtual void startRecording(RecordingTrigger trigger, const RecordingPasteTargetSelection &pasteTarget) = 0;
    virtual void togglePause() = 0;
    virtual void stopAndTranscribe(const std::optional<RecordingPasteTargetSelection> &pasteTarget = std::nullopt) = 0;
    virtual void cancelRecording() = 0;
    virtual void clearRecentPastes() = 0;

    // Runs `onChange` in `context`'s thread on a later turn of its loop after every change the
    // engine announces, until the connection is broken or either side is gone.
    virtual QMetaObject::Connection subscribe(QObject *context, std::function<void()> onChange) = 0;
};
