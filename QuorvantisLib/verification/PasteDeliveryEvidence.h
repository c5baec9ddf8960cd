// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "FocusedTextRead.h"

#include <QString>

#include <optional>

// Why the arrival of a paste could be neither confirmed nor refuted.
class PasteDeliveryUnverifiedReason {
public:
    enum class Kind { baselineUnreadable, readBackUnreadable, readBackNotAttempted, emptyPayload, changedWithoutMatch };

    static PasteDeliveryUnverifiedReason baselineUnreadable(FocusedTextReadFailure failure)
    {
        return { Kind::baselineUnreadable, failure };
    }
    static PasteDeliveryUnverifiedReason readBackUnreadable(FocusedTextReadFailure failure)
    {
        return { Kind::readBackUnreadable, failure };
    }
    // No probe existed, so nothing was read back.
    static PasteDeliveryUnverifiedReason readBackNotAttempted() { return { Kind::readBackNotAttempted, std::nullopt }; }
    static PasteDeliveryUnverifiedReason emptyPayload() { return { Kind::emptyPayload, std::nullopt }; }
    // The field changed, but not in a way that shows the pasted text.
    static PasteDeliveryUnverifiedReason changedWithoutMatch() { return { Kind::changedWithoutMatch, std::nullopt }; }

    Kind kind() const { return m_kind; }
    // Present exactly for the two unreadable kinds.
    std::optional<FocusedTextReadFailure> failure() const { return m_failure; }

    // For example "baseline_unreadable:focused_value_unreadable" or "read_back_not_attempted".
    QString logToken() const;

    bool operator==(const PasteDeliveryUnverifiedReason &) const = default;

private:
    PasteDeliveryUnverifiedReason(Kind kind, std::optional<FocusedTextReadFailure> failure)
        : m_kind(kind)
        , m_failure(failure)
    {
    }

    Kind m_kind;
    std::optional<FocusedTextReadFailure> m_failure;
};

// What the focused text of the target says about whether a paste arrived.
class PasteDeliveryEvidence {
public:
    enum class Kind { unverified, confirmedByFocusedValue, confirmedBySelectedText, notObservedFocusedValueUnchanged };

    static PasteDeliveryEvidence unverified(PasteDeliveryUnverifiedReason reason)
    {
        return { Kind::unverified, reason };
    }
    // The field's value holds the pasted text more often than before.
    static PasteDeliveryEvidence confirmedByFocusedValue() { return { Kind::confirmedByFocusedValue, std::nullopt }; }
    // The field's selection is now the pasted text and was not before.
    static PasteDeliveryEvidence confirmedBySelectedText() { return { Kind::confirmedBySelectedText, std::nullopt }; }
    // The field's value is exactly as before.
    static PasteDeliveryEvidence notObservedFocusedValueUnchanged()
    {
        return { Kind::notObservedFocusedValueUnchanged, std::nullopt };
    }

    Kind kind() const { return m_kind; }
    // Present exactly when unverified.
    const std::optional<PasteDeliveryUnverifiedReason> &reason() const { return m_reason; }

    // The read-back found nothing out: the field did not answer in time.
    bool readBackTimedOut() const
    {
        return m_reason && m_reason->kind() == PasteDeliveryUnverifiedReason::Kind::readBackUnreadable
               && m_reason->failure() == FocusedTextReadFailure::readTimedOut;
    }

    // For example "confirmed_focused_value" or "unverified:empty_payload".
    QString logToken() const;

    bool operator==(const PasteDeliveryEvidence &) const = default;

private:
    PasteDeliveryEvidence(Kind kind, std::optional<PasteDeliveryUnverifiedReason> reason)
        : m_kind(kind)
        , m_reason(reason)
    {
    }

    Kind m_kind;
    std::optional<PasteDeliveryUnverifiedReason> m_reason;
};
