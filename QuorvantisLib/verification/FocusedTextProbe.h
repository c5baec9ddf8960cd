// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "FocusedTextRead.h"

#include <QuorvantisFoundation/Clock.h>
#include <QuorvantisPlatform/Accessibility.h>

#include <qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

// The target application's focused text field as it was just before a paste (the baseline), and
// the means to read that same field again afterwards. Built only by capture() and never changed
// afterwards. Main thread: a capture ends within kCaptureBudget and a read-back within
// kReadBackBudget, however slowly the target answers, and the caller's loop runs meanwhile. A capture
// may have to walk the target's accessibility tree to find its field (the first time, or after the
// focus moved), which real toolkits answer in a few hundred milliseconds; a read-back asks for the
// field found then.
class FocusedTextProbe {
public:
    static constexpr std::chrono::milliseconds kCaptureBudget{1000};
    static constexpr std::chrono::milliseconds kReadBackBudget{150};

    static QCoro::Task<std::shared_ptr<const FocusedTextProbe>> capture(Accessibility &accessibility, qint32 pid,
                                                                       const Clock &clock = systemClock());

    // The captured element's text now; elementChanged when another element has taken the focus.
    QCoro::Task<FocusedTextRead> readBack() const;

    const FocusedTextRead &baseline() const { return m_baseline; }
    const std::optional<AccessibleElement> &focusedElement() const { return m_focusedElement; }

private:
    FocusedTextProbe(Accessibility &accessibility, const Clock &clock, qint32 pid,
                     std::optional<AccessibleElement> focusedElement, FocusedTextRead baseline);

    static QCoro::Task<FocusedTextRead> read(Accessibility &accessibility, AccessibleElement element,
                                             Deadline deadline);
    static Deadline budgetFrom(const Clock &clock, std::chrono::milliseconds budget);

    Accessibility &m_accessibility;
    const Clock &m_clock;
    const qint32 m_pid;
    const std::optional<AccessibleElement> m_focusedElement;
    const FocusedTextRead m_baseline;
};
