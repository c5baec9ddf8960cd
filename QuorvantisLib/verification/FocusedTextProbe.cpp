// SPDX-License-Identifier: GPL-3.0-or-later
#include "FocusedTextProbe.h"

#include <QuorvantisFoundation/Graphemes.h>
#include <QuorvantisFoundation/SharedTask.h>

QCoro::Task<std::shared_ptr<const FocusedTextProbe>>
FocusedTextProbe::capture(Accessibility &accessibility, qint32 pid, const Clock &clock)
{
    const Deadline deadline = budgetFrom(clock, kCaptureBudget);
    const SharedTask<std::optional<AccessibleElement>> found(accessibility.focusedElement(pid, deadline));
    std::optional<AccessibleElement> focusedElement = co_await found;
    FocusedTextRead baseline = FocusedTextReadFailure::elementUnavailable;
    if (focusedElement) {
        QCoro::Task<FocusedTextRead> reading = read(accessibility, *focusedElement, deadline);
        baseline = co_await std::move(reading);
        // Finding the field may have spent most of the capture's time on a busy target, and a
        // field without a baseline can confirm no paste. Nothing has been pasted yet, so a field
        // that did not answer in time is asked again, each time with a check's budget.
        for (int reread = 0; reread < kBaselineRereads && timedOut(baseline); ++reread) {
            QCoro::Task<FocusedTextRead> rereading =
                read(accessibility, *focusedElement, budgetFrom(clock, kReadBackBudget));
            baseline = co_await std::move(rereading);
        }
    }
    co_return std::shared_ptr<const FocusedTextProbe>(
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

QCoro::Task<FocusedTextRead> FocusedTextProbe::readField() const
{
    if (!m_focusedElement)
        co_return FocusedTextReadFailure::elementUnavailable;
    QCoro::Task<FocusedTextRead> reading = read(m_accessibility, *m_focusedElement, budgetFrom(m_clock, kReadBackBudget));
    co_return co_await std::move(reading);
}

QCoro::Task<FocusedTextRead> FocusedTextProbe::readBack() const
{
    if (!m_focusedElement)
        co_return FocusedTextReadFailure::elementUnavailable;
    const Deadline deadline = budgetFrom(m_clock, kReadBackBudget);
    const SharedTask<std::optional<AccessibleElement>> found(m_accessibility.focusedElement(m_pid, deadline));
    const std::optional<AccessibleElement> focused = co_await found;
    if (!focused)
        co_return FocusedTextReadFailure::elementUnavailable;
    if (!focused->isSameElement(*m_focusedElement))
        co_return FocusedTextReadFailure::elementChanged;
    QCoro::Task<FocusedTextRead> reading = read(m_accessibility, *m_focusedElement, deadline);
    co_return co_await std::move(reading);
}

Deadline FocusedTextProbe::budgetFrom(const Clock &clock, std::chrono::milliseconds budget)
{
    return Deadline(clock, clock.now() + budget);
}

QCoro::Task<FocusedTextRead> FocusedTextProbe::read(Accessibility &accessibility, AccessibleElement element,
                                                    Deadline deadline)
{
    // The service's count never falls below the user-perceived one, so an oversized value is
    // refused before its text is fetched.
    const SharedTask<std::optional<qsizetype>> counted(accessibility.characterCount(element, deadline));
    const std::optional<qsizetype> count = co_await counted;
    if (!count)
        co_return unanswered(FocusedTextReadFailure::valueUnreadable, deadline);
    if (*count > kFocusedTextCharacterLimit)
        co_return FocusedTextReadFailure::valueTooLarge;
    const SharedTask<std::optional<QString>> fetched(accessibility.text(element, deadline));
    std::optional<QString> value = co_await fetched;
    if (!value)
        co_return unanswered(FocusedTextReadFailure::valueUnreadable, deadline);
    // The field may have grown between the count and the fetch.
    if (exceedsGraphemeCount(*value, kFocusedTextCharacterLimit))
        co_return FocusedTextReadFailure::valueTooLarge;
    const SharedTask<std::optional<QString>> selection(accessibility.selectedText(element, deadline));
    std::optional<QString> selectedText = co_await selection;
    if (selectedText && exceedsGraphemeCount(*selectedText, kFocusedTextCharacterLimit))
        selectedText.reset();
    co_return FocusedTextSnapshot{std::move(*value), std::move(selectedText)};
}

bool FocusedTextProbe::timedOut(const FocusedTextRead &read)
{
    const auto *failure = std::get_if<FocusedTextReadFailure>(&read);
    return failure && *failure == FocusedTextReadFailure::readTimedOut;
}

// An answer that is missing once the read's time is spent was not given in time; one missing
// earlier was refused.
FocusedTextReadFailure FocusedTextProbe::unanswered(FocusedTextReadFailure failure, const Deadline &deadline)
{
    return deadline.hasExpired() ? FocusedTextReadFailure::readTimedOut : failure;
}
