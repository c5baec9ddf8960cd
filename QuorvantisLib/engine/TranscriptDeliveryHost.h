// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "BlockedReason.h"
#include "RecordingFlowPhase.h"

#include <QuorvantisLib/delivery/RecentPaste.h>
#include <QuorvantisLib/delivery/RecordingSubmission.h>
#include <QuorvantisLib/target/PasteTargetResolution.h>

#include <QString>

#include <optional>

// What a transcript delivery reads of the engine it belongs to, and the few things it changes
// there: the status line, the delivery's blocked reason and the recent-paste records. Read at the
// moment of each check, so that a recording started meanwhile supersedes the delivery.
class TranscriptDeliveryHost {
public:
    virtual ~TranscriptDeliveryHost() = default;

    virtual const QString &home() const = 0;
    virtual quint64 recordingGeneration() const = 0;
    virtual bool isRecording() const = 0;
    virtual bool isTranscribing() const = 0;
    virtual bool autoPasteEnabled() const = 0;
    virtual const PasteTargetGenerationTables &pasteTargets() const = 0;

    // Removes the generation's automatic submit key and returns it.
    virtual std::optional<RecordingSubmitKey> takeAutomaticSubmitKey(quint64 generation) = 0;
    // Shows a delivery's message and phase, and clears the delivery and pressConsumed reasons.
    virtual void showDeliveryStatus(const QString &message, const RecordingFlowPhase &phase) = 0;
    virtual void setBlockedReason(const std::optional<QString> &message, BlockedReasonSource source,
                                  std::optional<quint64> generation) = 0;
    virtual void addRecentPaste(RecentPaste paste) = 0;
    // The delivery is about to pass between idle and busy, which the engine publishes.
    virtual void deliveryBusyWillChange() = 0;
};
