// SPDX-License-Identifier: GPL-3.0-or-later
#include "VerifiedPasteSubmission.h"

#include <utility>

bool modifiersBlockSubmitKey(const std::optional<Modifiers> &held)
{
    return !held || *held != Modifiers();
}

VerifiedPasteSubmission::VerifiedPasteSubmission(RecordingSubmitKey key, Callbacks callbacks)
    : m_key(key)
    , m_callbacks(std::move(callbacks))
{
}

RecordingSubmission VerifiedPasteSubmission::finish(const PasteDeliveryOutcome &outcome)
{
    if (m_result)
        return *m_result;
    // Decided before any callback runs, so that a call made from inside one finds an answer.
    m_result = RecordingSubmission { m_key, RecordingSubmissionOutcome::cancelled };
    m_result->outcome = decide(outcome);
    return *m_result;
}

RecordingSubmissionOutcome VerifiedPasteSubmission::decide(const PasteDeliveryOutcome &outcome)
{
    using Outcome = RecordingSubmissionOutcome;
    if (isCancelled())
        return Outcome::cancelled;
    if (outcome.kind() != PasteDeliveryOutcome::Kind::pasted)
        return Outcome::skippedUnverified;
    if (!m_callbacks.targetReady())
        return Outcome::skippedTargetChanged;
    switch (m_callbacks.fieldReady()) {
    case FieldReadiness::unverified:
        return Outcome::skippedUnverified;
    case FieldReadiness::changed:
        return Outcome::skippedTargetChanged;
    case FieldReadiness::ready:
        break;
    }
    // Under secure input (or when it cannot be told) the modifiers are not even asked.
    const bool blocked = m_callbacks.secureInput().kind() != SecureInputState::Kind::inactive
        || modifiersBlockSubmitKey(m_callbacks.modifiers());
    // The reads above can take a noticeable time, long enough for the user to start recording.
    if (isCancelled())
        return Outcome::cancelled;
    if (!m_callbacks.targetReady())
        return Outcome::skippedTargetChanged;
    if (blocked)
        return Outcome::failed;
    return m_callbacks.post(m_key) ? Outcome::keyPosted : Outcome::failed;
}

bool VerifiedPasteSubmission::isCancelled() const
{
    return m_revoked || m_callbacks.cancelled();
}
