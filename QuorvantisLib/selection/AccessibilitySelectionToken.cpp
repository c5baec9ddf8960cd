// SPDX-License-Identifier: GPL-3.0-or-later
#include "AccessibilitySelectionToken.h"

#include "AccessibilitySelectionRules.h"

#include <QuorvantisFoundation/SharedTask.h>

namespace {
// The selected range: a location of at least 0 and a length of at least 1; a caret is none.
std::optional<AccessibleTextRange> selectedRange(const AccessibleSelectionContext &context)
{
    if (!context.selection || context.selection->location < 0 || context.selection->length < 1)
        return std::nullopt;
    return context.selection;
}

// The selection's own text when the target gives one, and only when its length fits the range;
// without one, the part of the element's whole text that the range covers.
std::optional<QString> selectedText(const AccessibleSelectionContext &context, const AccessibleTextRange &range)
{
    if (context.selectedText) {
        // Both lengths are in UTF-16 units. A mismatch, such as four units for a range of 5, gives
        // none without falling back to the whole text, since text and range then disagree.
        if (context.selectedText->size() != range.length)
            return std::nullopt;
        return context.selectedText;
    }
    // Testing the location first keeps the subtraction from going negative, and location plus
    // length is never added, so it cannot overflow. With 10 units, location 8 and length 3, only 2
    // remain and the result is none; mid() would return a shorter piece.
    if (!context.text || context.text->size() < range.location
        || context.text->size() - range.location < range.length)
        return std::nullopt;
    return context.text->mid(range.location, range.length);
}
}

// Any missing part gives none, so an incomplete identity is never compared.
std::optional<AccessibilitySelectionToken::Identity>
AccessibilitySelectionToken::identityOf(const AccessibleSelectionContext &context)
{
    if (!context.window)
        return std::nullopt;
    // The element's document wins whenever it is present. If it is blank, the result is none; the
    // window's document is not tried.
    const std::optional<QString> document = context.elementDocument ? context.elementDocument : context.windowDocument;
    const std::optional<QString> contextIdentifier
        = stableAccessibilityContextIdentifier(document, context.elementIdentifier);
    if (!contextIdentifier)
        return std::nullopt;
    const std::optional<AccessibleTextRange> range = selectedRange(context);
    if (!range)
        return std::nullopt;
    const std::optional<QString> text = selectedText(context, *range);
    if (!text)
        return std::nullopt;
    return Identity{context.element, *context.window, *contextIdentifier, range->location, range->length, *text};
}

QCoro::Task<std::optional<AccessibilitySelectionToken::Identity>>
AccessibilitySelectionToken::read(Accessibility &accessibility, qint32 pid, const Clock &clock)
{
    // The budget starts with this call, so each read has its own deadline.
    const Deadline deadline(clock, clock.now() + kReadBudget);
    const SharedTask<std::optional<AccessibleSelectionContext>> reading(accessibility.selectionContext(pid, deadline));
    const std::optional<AccessibleSelectionContext> context = co_await reading;
    if (!context)
        co_return std::nullopt;
    co_return identityOf(*context);
}

// Gives a null pointer when there is no complete identity, so the caller must test it.
QCoro::Task<std::shared_ptr<const AccessibilitySelectionToken>>
AccessibilitySelectionToken::capture(Accessibility &accessibility, qint32 pid, const Clock &clock)
{
    QCoro::Task<std::optional<Identity>> reading = read(accessibility, pid, clock);
    std::optional<Identity> identity = co_await std::move(reading);
    std::shared_ptr<const AccessibilitySelectionToken> token;
    if (identity)
        token = std::make_shared<const AccessibilitySelectionToken>(std::move(*identity));
    co_return token;
}

QCoro::Task<bool> AccessibilitySelectionToken::matchesCurrentSelection(Accessibility &accessibility, qint32 pid,
                                                                       const Clock &clock) const
{
    // matches() takes the identity by value, so the token may go away during the read;
    // `accessibility` and `clock` are references and must last until the task ends.
    return matches(m_identity, accessibility, pid, clock);
}

QCoro::Task<bool> AccessibilitySelectionToken::matches(Identity identity, Accessibility &accessibility, qint32 pid,
                                                       const Clock &clock)
{
    QCoro::Task<std::optional<Identity>> reading = read(accessibility, pid, clock);
    const std::optional<Identity> current = co_await std::move(reading);
    // A failed read counts as no match, and so does the same text at another location, such as 9
    // instead of 5.
    co_return current && *current == identity;
}
