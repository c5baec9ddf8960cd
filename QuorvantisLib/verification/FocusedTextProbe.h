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
// afterwards. Main thread: a read ends within kReadBackBudget, and a capture within kCaptureBudget
// and, when the field's baseline did not come in time, kBaselineRereads more read budgets, however
// slowly the target answers; the caller's loop runs meanwhile. A capture may have to walk the
// target's accessibility tree to find its field (the first time, or after the focus moved), which
// real toolkits answer in a few hundred milliseconds, and longer on a busy machine; the field is
// therefore found once, here, and the reads afterwards ask that field alone. A read that the field
// did not answer within its time is readTimedOut; a baseline is that only when every one of its
// reads was.
class FocusedTextProbe {
public:
    static constexpr std::chrono::milliseconds kCaptureBudget{1000};
    static constexpr std::chrono::milliseconds kReadBackBudget{150};
    // Reads of the baseline after one that timed out: as many reads in all as a paste's checks.
    static constexpr int kBaselineRereads = 3;

    static QCoro::Task<std::shared_ptr<const FocusedTextProbe>> capture(Accessibility &accessibility, qint32 pid,
                                                                       const Clock &clock = systemClock());

    // The captured element's text now, whichever element has the focus meanwhile: what a paste
    // typed into that field shows there.
    QCoro::Task<FocusedTextRead> readField() const;

    // The captured element's text now, provided it still has the focus; elementChanged when another
    // element has taken it, so that a key meant for this field is not typed into another.
    QCoro::Task<FocusedTextRead> readBack() const;

    const FocusedTextRead &baseline() const { return m_baseline; }
    const std::optional<AccessibleElement> &focusedElement() const { return m_focusedElement; }

private:
    FocusedTextProbe(Accessibility &accessibility, const Clock &clock, qint32 pid,
                     std::optional<AccessibleElement> focusedElement, FocusedTextRead baseline);

    static QCoro::Task<FocusedTextRead> read(Accessibility &accessibility, AccessibleElement element,
                                             Deadline deadline);
    static bool timedOut(const FocusedTextRead &read);
    static FocusedTextReadFailure unanswered(FocusedTextReadFailure failure, const Deadline &deadline);
    static Deadline budgetFrom(const Clock &clock, std::chrono::milliseconds budget);

    Accessibility &m_accessibility;
    const Clock &m_clock;
    const qint32 m_pid;
    const std::optional<AccessibleElement> m_focusedElement;
    const FocusedTextRead m_baseline;
};
