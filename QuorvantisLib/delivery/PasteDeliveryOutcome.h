// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisLib/keystroke/PasteKeystrokeAttempt.h>
#include <QuorvantisLib/keystroke/SecureInputState.h>
#include <QuorvantisLib/verification/PasteDeliveryEvidence.h>

#include <QString>

#include <optional>

// How one paste transaction ended.
class PasteDeliveryOutcome {
public:
    enum class Kind {
        deliveredUnverified, // the keystroke was posted; arrival could be neither confirmed nor refuted
        // the keystroke was refused because secure input was on, or the target on the accessibility
        // bus did not tell in time whether it was
        secureInputActive,
        pasted, // the keystroke was posted and a read-back confirmed the text
        deliveryNotObserved, // the keystroke was posted, but every read-back found the field unchanged
        targetUnavailable, // the target did not become ready, or stopped being ready before the keystroke
        clipboardOwnershipLost, // the clipboard no longer held the text just before the keystroke
        clipboardWriteFailed, // the clipboard write was not verified
        eventPostFailed, // the keystroke could not be made or sent
    };

    static PasteDeliveryOutcome deliveredUnverified(PasteDeliveryUnverifiedReason reason)
    {
        return { Kind::deliveredUnverified, reason, std::nullopt };
    }
    static PasteDeliveryOutcome secureInputActive(SecureInputHolder holder)
    {
        return { Kind::secureInputActive, std::nullopt, std::move(holder) };
    }
    static PasteDeliveryOutcome pasted() { return { Kind::pasted }; }
    static PasteDeliveryOutcome deliveryNotObserved() { return { Kind::deliveryNotObserved }; }
    static PasteDeliveryOutcome targetUnavailable() { return { Kind::targetUnavailable }; }
    static PasteDeliveryOutcome clipboardOwnershipLost() { return { Kind::clipboardOwnershipLost }; }
    static PasteDeliveryOutcome clipboardWriteFailed() { return { Kind::clipboardWriteFailed }; }
    static PasteDeliveryOutcome eventPostFailed() { return { Kind::eventPostFailed }; }

    Kind kind() const { return m_kind; }
    // Present exactly for deliveredUnverified.
    const std::optional<PasteDeliveryUnverifiedReason> &reason() const { return m_reason; }
    // Present exactly for secureInputActive.
    const std::optional<SecureInputHolder> &holder() const { return m_holder; }

    // The delivery report's account of the keystroke step that led here.
    PasteAttempt pasteAttempt() const;

    // The case name, a payload following in parentheses: "pasted",
    // "deliveredUnverified(read_back_not_attempted)", "secureInputActive(pid=…,app=…)".
    QString logText() const;

    bool operator==(const PasteDeliveryOutcome &) const = default;

private:
    PasteDeliveryOutcome(Kind kind, std::optional<PasteDeliveryUnverifiedReason> reason = std::nullopt,
        std::optional<SecureInputHolder> holder = std::nullopt)
        : m_kind(kind)
        , m_reason(reason)
        , m_holder(std::move(holder))
    {
    }

    Kind m_kind;
    std::optional<PasteDeliveryUnverifiedReason> m_reason;
    std::optional<SecureInputHolder> m_holder;
};
