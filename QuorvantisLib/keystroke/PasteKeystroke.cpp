// SPDX-License-Identifier: GPL-3.0-or-later
#include "PasteKeystroke.h"

PasteKeystroke::PasteKeystroke(const SecureInputProbe &secureInput, KeystrokePoster &poster)
    : m_secureInput(secureInput)
    , m_poster(poster)
{
}

PasteKeystrokeResult PasteKeystroke::post(std::optional<qint32> targetPid)
{
    const SecureInputState first = m_secureInput.current(targetPid);
    if (first.kind() == SecureInputState::Kind::active)
        return { PasteKeystrokeAttempt::refusedSecureInput(*first.holder()), first };
    if (!m_poster.postPaste())
        return { PasteKeystrokeAttempt::constructionFailed(), first };

    // Secure input that came on while we typed, or an answer where there was none, is the better
    // account of what the keystroke met.
    const SecureInputState second = m_secureInput.current(targetPid);
    const bool secondTellsMore = second.kind() == SecureInputState::Kind::active
        || (second.kind() == SecureInputState::Kind::inactive && first.kind() == SecureInputState::Kind::unknown);
    return { PasteKeystrokeAttempt::posted(), secondTellsMore ? second : first };
}
