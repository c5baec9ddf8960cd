// SPDX-License-Identifier: GPL-3.0-or-later
#include "SubmitKeystroke.h"

#include "VerifiedPasteSubmission.h"

// Runs the last checks before the submit key and then types it. post() awaits the secure input
// probe first, then looks at held modifiers and the target, stopping at the first refusal. The
// three references must outlive the object and any post() under way.
SubmitKeystroke::SubmitKeystroke(
    const SecureInputProbe &secureInput, const ModifierState &modifiers, KeystrokePoster &poster)
    : m_secureInput(secureInput)
    , m_modifiers(modifiers)
    , m_poster(poster)
{
}

QCoro::Task<bool> SubmitKeystroke::post(RecordingSubmitKey key, qint32 targetPid, std::function<bool()> targetReady)
{
    QCoro::Task<SecureInputState> probed = m_secureInput.current(targetPid);
    const SecureInputState secureInput = co_await std::move(probed);
    if (secureInput.kind() != SecureInputState::Kind::inactive)
        co_return false;
    if (modifiersBlockSubmitKey(m_modifiers.current()))
        co_return false;
    // Asked after the await because focus can move while the probe runs; nothing suspends between
    // this answer and the key.
    if (!targetReady())
        co_return false;
    co_return m_poster.postReturn(key == RecordingSubmitKey::commandEnter);
}
