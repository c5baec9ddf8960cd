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

QCoro::Task<RecordingSubmission> VerifiedPasteSubmission::finish(PasteDeliveryOutcome outcome)
{
    if (m_result)
        co_return *m_result;
    // Decided before any callback runs, so that a call made meanwhile finds an answer.
    m_result = RecordingSubmission { m_key, RecordingSubmissionOutcome::cancelled };
    QCoro::Task<RecordingSubmissionOutcome> deciding = decide(std::move(outcome));
    m_result->outcome = co_await std::move(deciding);
    co_return *m_result;
}

QCoro::Task<RecordingSubmissionOutcome> VerifiedPasteSubmission::decide(PasteDeliveryOutcome outcome)
{
    using Outcome = RecordingSubmissionOutcome;
    if (isCancelled())
        co_return Outcome::cancelled;
    if (outcome.kind() != PasteDeliveryOutcome::Kind::pasted)
        co_return Outcome::skippedUnverified;
    if (!m_callbacks.targetReady())
        co_return Outcome::skippedTargetChanged;
    QCoro::Task<FieldReadiness> fieldChecked = m_callbacks.fieldReady();
    switch (co_await std::move(fieldChecked)) {
    case FieldReadiness::unverified:
        co_return Outcome::skippedUnverified;
    case FieldReadiness::changed:
        co_return Outcome::skippedTargetChanged;
    case FieldReadiness::ready:
        break;
    }
    // Under secure input (or when it cannot be told) the modifiers are not even asked.
    QCoro::Task<SecureInputState> secureInputChecked = m_callbacks.secureInput();
    const SecureInputState secureInput = co_await std::move(secureInputChecked);
    const bool blocked
        = secureInput.kind() != SecureInputState::Kind::inactive || modifiersBlockSubmitKey(m_callbacks.modifiers());
    // The reads above can take a noticeable time, long enough for the user to start recording.
    if (isCancelled())
        co_return Outcome::cancelled;
    if (!m_callbacks.targetReady())
        co_return Outcome::skippedTargetChanged;
    if (blocked)
        co_return Outcome::failed;
    QCoro::Task<bool> posting = m_callbacks.post(m_key);
    co_return co_await std::move(posting) ? Outcome::keyPosted : Outcome::failed;
}

bool VerifiedPasteSubmission::isCancelled() const
{
    return m_revoked || m_callbacks.cancelled();
}
