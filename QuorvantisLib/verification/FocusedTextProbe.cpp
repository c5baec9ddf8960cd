// SPDX-License-Identifier: GPL-3.0-or-later
#include "FocusedTextProbe.h"

#include <QuorvantisFoundation/Graphemes.h>

namespace {
Deadline budgetFrom(const Clock &clock)
{
    return Deadline(clock, clock.now() + FocusedTextProbe::kTimeBudget);
}
}

std::shared_ptr<const FocusedTextProbe> FocusedTextProbe::capture(Accessibility &accessibility, qint32 pid,
                                                                  const Clock &clock)
{
    const Deadline deadline = budgetFrom(clock);
    auto focusedElement = accessibility.focusedElement(pid, deadline);
    FocusedTextRead baseline = focusedElement ? read(accessibility, *focusedElement, deadline)
                                              : FocusedTextRead(FocusedTextReadFailure::elementUnavailable);
    return std::shared_ptr<const FocusedTextProbe>(
        new FocusedTextProbe(accessibility, clock, pid, std::move(focusedElement), std::move(baseline)));
}

FocusedTextProbe::FocusedTextProbe(Accessibility &accessibility, const Clock &clock, qint32 pid,
                                   std::optional<AccessibleElement> focusedElement, FocusedTextRead baseline)
    : m_accessibility(accessibility)
    , m_clock(clock)
    , m_pid(pid)
    , m_focusedElement(std::move(focusedElement))
    , m_baseline(std::move(baseline))
{
}

FocusedTextRead FocusedTextProbe::readBack() const
{
    if (!m_focusedElement)
        return FocusedTextReadFailure::elementUnavailable;
    const Deadline deadline = budgetFrom(m_clock);
    const auto focused = m_accessibility.focusedElement(m_pid, deadline);
    if (!focused)
        return FocusedTextReadFailure::elementUnavailable;
    if (!focused->isSameElement(*m_focusedElement))
        return FocusedTextReadFailure::elementChanged;
    return read(m_accessibility, *m_focusedElement, deadline);
}

FocusedTextRead FocusedTextProbe::read(Accessibility &accessibility, const AccessibleElement &element,
                                       const Deadline &deadline)
{
    // The service's count never falls below the user-perceived one, so an oversized value is
    // refused before its text is fetched.
    const auto count = accessibility.characterCount(element, deadline);
    if (!count)
        return FocusedTextReadFailure::valueUnreadable;
    if (*count > kFocusedTextCharacterLimit)
        return FocusedTextReadFailure::valueTooLarge;
    auto value = accessibility.text(element, deadline);
    if (!value)
        return FocusedTextReadFailure::valueUnreadable;
    // The field may have grown between the count and the fetch.
    if (exceedsGraphemeCount(*value, kFocusedTextCharacterLimit))
        return FocusedTextReadFailure::valueTooLarge;
    auto selectedText = accessibility.selectedText(element, deadline);
    if (selectedText && exceedsGraphemeCount(*selectedText, kFocusedTextCharacterLimit))
        selectedText.reset();
    return FocusedTextSnapshot{std::move(*value), std::move(selectedText)};
}
