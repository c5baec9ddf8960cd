// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "FocusedTextRead.h"

#include <QuorvantisFoundation/Clock.h>
#include <QuorvantisPlatform/Accessibility.h>

#include <chrono>
#include <memory>
#include <optional>

// The target application's focused text field as it was just before a paste (the baseline), and
// the means to read that same field again afterwards. Built only by capture() and never changed
// afterwards. Main thread: each capture and read-back holds the caller at most kTimeBudget, however
// slowly the target answers.
class FocusedTextProbe {
public:
    static constexpr std::chrono::milliseconds kTimeBudget{150};

    static std::shared_ptr<const FocusedTextProbe> capture(Accessibility &accessibility, qint32 pid,
                                                           const Clock &clock = systemClock());

    // The captured element's text now; elementChanged when another element has taken the focus.
    FocusedTextRead readBack() const;

    const FocusedTextRead &baseline() const { return m_baseline; }
    const std::optional<AccessibleElement> &focusedElement() const { return m_focusedElement; }

private:
    FocusedTextProbe(Accessibility &accessibility, const Clock &clock, qint32 pid,
                     std::optional<AccessibleElement> focusedElement, FocusedTextRead baseline);

    static FocusedTextRead read(Accessibility &accessibility, const AccessibleElement &element,
                                const Deadline &deadline);

    Accessibility &m_accessibility;
    const Clock &m_clock;
    const qint32 m_pid;
    const std::optional<AccessibleElement> m_focusedElement;
    const FocusedTextRead m_baseline;
};
