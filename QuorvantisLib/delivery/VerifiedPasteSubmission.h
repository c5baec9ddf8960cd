// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PasteDeliveryOutcome.h"
#include "RecordingSubmission.h"

#include <QuorvantisLib/keystroke/SecureInputState.h>
#include <QuorvantisLib/verification/FieldReadiness.h>

#include <QuorvantisPlatform/ModifierState.h>

#include <qcorotask.h>

#include <functional>
#include <optional>

// True when held modifiers would turn the submit key into another shortcut: any of Shift, Control,
// Alt, Super or AltGr, or a keyboard whose state cannot be read. Caps Lock and Num Lock never count.
bool modifiersBlockSubmitKey(const std::optional<Modifiers> &held);

// The automatic submit of one paste: presses the key only after a paste that was verified to have
// arrived, into the same, still frontmost, still focused field, never under secure input or held
// modifiers. One-shot: the first finish() decides, and every later call returns that answer, also
// while the first is still asking. Main thread only, like all of its callbacks; it must outlive a
// finish() under way.
class VerifiedPasteSubmission {
public:
    struct Callbacks {
        // The recording pipeline has moved on.
        std::function<bool()> cancelled;
        // The target is still the frontmost, trusted, same process instance.
        std::function<bool()> targetReady;
        std::function<QCoro::Task<FieldReadiness>()> fieldReady;
        std::function<QCoro::Task<SecureInputState>()> secureInput;
        std::function<std::optional<Modifiers>()> modifiers;
        // Presses the key; true when it was typed.
        std::function<QCoro::Task<bool>(RecordingSubmitKey)> post;
    };

    VerifiedPasteSubmission(RecordingSubmitKey key, Callbacks callbacks);

    // Decides, after the transaction ended with `outcome`, whether the key is pressed, and presses it.
    QCoro::Task<RecordingSubmission> finish(PasteDeliveryOutcome outcome);

    // Cancelling the recording revokes the submission; a later finish() then decides `cancelled`.
    void revoke() { m_revoked = true; }
    bool isRevoked() const { return m_revoked; }

    RecordingSubmitKey key() const { return m_key; }
    const std::optional<RecordingSubmission> &result() const { return m_result; }

private:
    QCoro::Task<RecordingSubmissionOutcome> decide(PasteDeliveryOutcome outcome);
    bool isCancelled() const;

    const RecordingSubmitKey m_key;
    const Callbacks m_callbacks;
    std::optional<RecordingSubmission> m_result;
    bool m_revoked = false;
};
