// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AccessibilitySelectionIdentity.h"

#include <QuorvantisPlatform/Accessibility.h>

#include <QuorvantisFoundation/Clock.h>

#include <qcorotask.h>

#include <chrono>
#include <memory>

// The text selected in another application when a capture started, named so that a rewrite can
// later confirm it is still the selection it replaces. Immutable once made; shared by the start
// context, the router and a pending paste, and it keeps its two elements alive with it. Reads are
// awaited on the caller's thread (the main thread), never waited for.
class AccessibilitySelectionToken {
public:
    using Identity = AccessibilitySelectionIdentity<AccessibleElement>;

    // The longest one reading of a selection takes, however slowly the target answers; each
    // exchange with the target is bounded well within it on its own.
    static constexpr std::chrono::milliseconds kReadBudget{1000};

    explicit AccessibilitySelectionToken(Identity identity)
        : m_identity(std::move(identity))
    {
    }

    // The current selection of process `pid`; null when any part of it is missing.
    static QCoro::Task<std::shared_ptr<const AccessibilitySelectionToken>> capture(Accessibility &accessibility,
                                                                                   qint32 pid, const Clock &clock);
    // The identity a reading gives; none when the element, window, document, range or text is
    // missing or does not fit.
    static std::optional<Identity> identityOf(const AccessibleSelectionContext &context);

    // Reads the selection of `pid` afresh: true when it is this one still. The token may be
    // released while the answer is awaited.
    QCoro::Task<bool> matchesCurrentSelection(Accessibility &accessibility, qint32 pid, const Clock &clock) const;

    const Identity &identity() const { return m_identity; }

private:
    static QCoro::Task<std::optional<Identity>> read(Accessibility &accessibility, qint32 pid, const Clock &clock);
    static QCoro::Task<bool> matches(Identity identity, Accessibility &accessibility, qint32 pid, const Clock &clock);

    const Identity m_identity;
};
