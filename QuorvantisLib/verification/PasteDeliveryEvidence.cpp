// SPDX-License-Identifier: GPL-3.0-or-later
#include "PasteDeliveryEvidence.h"

// Builds the text token for a paste's outcome. An unverified outcome nests its reason, and a
// reason about an unreadable field nests the read failure, so a token can have three parts:
// "unverified:read_back_unreadable:focused_read_timed_out".
QString PasteDeliveryUnverifiedReason::logToken() const
{
    switch (m_kind) {
    case Kind::baselineUnreadable:
        // The dereference relies on the factories, which build both unreadable kinds with a
        // failure.
        return QStringLiteral("baseline_unreadable:") + toString(*m_failure);
    case Kind::readBackUnreadable:
        return QStringLiteral("read_back_unreadable:") + toString(*m_failure);
    case Kind::readBackNotAttempted:
        return QStringLiteral("read_back_not_attempted");
    case Kind::emptyPayload:
        return QStringLiteral("empty_payload");
    case Kind::changedWithoutMatch:
        return QStringLiteral("changed_without_match");
    }
    Q_UNREACHABLE();
}

QString PasteDeliveryEvidence::logToken() const
{
    switch (m_kind) {
    case Kind::unverified:
        // Only unverified() creates this kind, and it requires a reason, so m_reason is set here.
        return QStringLiteral("unverified:") + m_reason->logToken();
    case Kind::confirmedByFocusedValue:
        return QStringLiteral("confirmed_focused_value");
    case Kind::confirmedBySelectedText:
        return QStringLiteral("confirmed_selected_text");
    case Kind::notObservedFocusedValueUnchanged:
        return QStringLiteral("not_observed_focused_value_unchanged");
    }
    Q_UNREACHABLE();
}
