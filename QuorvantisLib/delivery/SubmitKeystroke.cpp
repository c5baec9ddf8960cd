// SPDX-License-Identifier: GPL-3.0-or-later
#include "SubmitKeystroke.h"

#include "VerifiedPasteSubmission.h"

SubmitKeystroke::SubmitKeystroke(
    const SecureInputProbe &secureInput, const ModifierState &modifiers, KeystrokePoster &poster)
    : m_secureInput(secureInput)
    , m_modifiers(modifiers)
    , m_poster(poster)
{
}

bool SubmitKeystroke::post(RecordingSubmitKey key, qint32 targetPid, const std::function<bool()> &targetReady)
{
    if (m_secureInput.current(targetPid).kind() != SecureInputState::Kind::inactive)
        return false;
    if (modifiersBlockSubmitKey(m_modifiers.current()))
        return false;
    if (!targetReady())
        return false;
    return m_poster.postReturn(key == RecordingSubmitKey::commandEnter);
}
