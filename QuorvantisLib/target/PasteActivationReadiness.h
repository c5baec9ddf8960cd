// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <optional>

// Why a paste must not go ahead into its target application.
enum class PasteActivationFailure {
    cancelled, // the delivery was superseded, or a recording runs again
    permissionChanged, // accessibility trust is gone
    targetUnavailable, // no live process has the expected pid
    processChanged, // a process is there, but not the expected instance
    activationRejected, // the desktop refused to bring the target forward
    timedOut, // the target did not become ready within the activation budget
};

// The raw values are the case names.
QString toString(PasteActivationFailure failure);
std::optional<PasteActivationFailure> pasteActivationFailureFromString(const QString &rawValue);

// Whether the target application, observed now, may receive the paste.
class PasteActivationReadiness {
public:
    enum class Kind { unavailable, ready, waitingForFocus };

    static PasteActivationReadiness unavailable(PasteActivationFailure failure)
    {
        return { Kind::unavailable, failure };
    }
    // The target is in front and is the expected process instance.
    static PasteActivationReadiness ready() { return { Kind::ready, std::nullopt }; }
    // The target runs unchanged but is not (yet) in front.
    static PasteActivationReadiness waitingForFocus() { return { Kind::waitingForFocus, std::nullopt }; }

    Kind kind() const { return m_kind; }
    // Present exactly when unavailable.
    std::optional<PasteActivationFailure> failure() const { return m_failure; }

    bool operator==(const PasteActivationReadiness &) const = default;

private:
    PasteActivationReadiness(Kind kind, std::optional<PasteActivationFailure> failure)
        : m_kind(kind)
        , m_failure(failure)
    {
    }

    Kind m_kind;
    std::optional<PasteActivationFailure> m_failure;
};
