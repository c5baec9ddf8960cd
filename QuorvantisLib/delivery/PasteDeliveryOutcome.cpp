// SPDX-License-Identifier: GPL-3.0-or-later
#include "PasteDeliveryOutcome.h"

// Turns the way a transaction ended into what the delivery report and the log say about it. Both
// methods switch over the kind and read a payload only in the case whose factory filled it.
// Several kinds share one account of the keystroke, as the three that follow a posted keystroke do
// here.
PasteAttempt PasteDeliveryOutcome::pasteAttempt() const
{
    switch (m_kind) {
    case Kind::pasted:
    case Kind::deliveredUnverified:
    case Kind::deliveryNotObserved:
        return PasteAttempt::posted();
    case Kind::secureInputActive:
        // The holder may be dereferenced unchecked because secureInputActive() is the only factory
        // for this kind and sets it.
        return PasteAttempt::refusedSecureInput(*m_holder);
    case Kind::eventPostFailed:
        return PasteAttempt::constructionFailed();
    case Kind::targetUnavailable:
    case Kind::clipboardOwnershipLost:
    case Kind::clipboardWriteFailed:
        return PasteAttempt::notAttempted();
    }
    // The switches have no default and each case returns, so a new kind needs a case in both or it
    // runs into undefined behaviour here.
    Q_UNREACHABLE();
}

QString PasteDeliveryOutcome::logText() const
{
    switch (m_kind) {
    case Kind::deliveredUnverified:
        return QStringLiteral("deliveredUnverified(") + m_reason->logToken() + QLatin1Char(')');
    case Kind::secureInputActive:
        return QStringLiteral("secureInputActive(") + m_holder->logToken() + QLatin1Char(')');
    case Kind::pasted:
        return QStringLiteral("pasted");
    case Kind::deliveryNotObserved:
        return QStringLiteral("deliveryNotObserved");
    case Kind::targetUnavailable:
        return QStringLiteral("targetUnavailable");
    case Kind::clipboardOwnershipLost:
        return QStringLiteral("clipboardOwnershipLost");
    case Kind::clipboardWriteFailed:
        return QStringLiteral("clipboardWriteFailed");
    case Kind::eventPostFailed:
        return QStringLiteral("eventPostFailed");
    }
    Q_UNREACHABLE();
}
