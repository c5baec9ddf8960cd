// SPDX-License-Identifier: GPL-3.0-or-later
#include "PasteKeystroke.h"

PasteKeystroke::PasteKeystroke(const SecureInputProbe &secureInput, KeystrokePoster &poster)
    : m_secureInput(secureInput)
    , m_poster(poster)
{
}

QCoro::Task<PasteKeystrokeResult> PasteKeystroke::post(std::optional<qint32> targetPid)
{
    QCoro::Task<SecureInputState> firstProbe = m_secureInput.current(targetPid);
    const SecureInputState first = co_await std::move(firstProbe);
    // A target on the accessibility bus that did not say whether its field takes a password is
    // not typed into: it might.
    if (first.kind() == SecureInputState::Kind::active || first.kind() == SecureInputState::Kind::unanswered)
        co_return PasteKeystrokeResult { PasteKeystrokeAttempt::refusedSecureInput(*first.holder()), first };
    if (!m_poster.postPaste())
        co_return PasteKeystrokeResult { PasteKeystrokeAttempt::constructionFailed(), first };

    // Secure input that came on while we typed, or an answer where there was none, is the better
    // account of what the keystroke met. The target may be fetching the clipboard from us while it
    // is asked, which the loop serves during the wait.
    QCoro::Task<SecureInputState> secondProbe = m_secureInput.current(targetPid);
    const SecureInputState second = co_await std::move(secondProbe);
    const bool secondTellsMore = second.kind() == SecureInputState::Kind::active
        || (second.kind() == SecureInputState::Kind::inactive && first.kind() == SecureInputState::Kind::unknown);
    co_return PasteKeystrokeResult { PasteKeystrokeAttempt::posted(), secondTellsMore ? second : first };
}
