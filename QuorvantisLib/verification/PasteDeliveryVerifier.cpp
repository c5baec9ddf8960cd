// SPDX-License-Identifier: GPL-3.0-or-later
#include "PasteDeliveryVerifier.h"

namespace {
// CR LF and a lone CR both become LF; then canonical composition, so that equivalent character
// sequences compare and match as equal.
QString normalised(const QString &text)
{
    QString lines = text;
    // CR LF has to go first: replacing single CRs first would turn each CR LF into two LFs.
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    lines.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return lines.normalized(QString::NormalizationForm_C);
}

// Non-overlapping occurrences, searched from the left.
qsizetype occurrencesOf(const QString &needle, const QString &haystack)
{
    qsizetype count = 0;
    qsizetype from = 0;
    while ((from = haystack.indexOf(needle, from)) != -1) {
        ++count;
        // Stepping over the whole match keeps occurrences apart: "aa" counts once in "aaa". An
        // empty needle would match without advancing and loop forever, so both callers rule it out
        // beforehand.
        from += needle.size();
    }
    return count;
}
}

PasteDeliveryEvidence PasteDeliveryVerifier::classify(
    const QString &pastedText, const FocusedTextRead &baseline, const FocusedTextRead &readBack)
{
    using Reason = PasteDeliveryUnverifiedReason;
    if (pastedText.isEmpty())
        return PasteDeliveryEvidence::unverified(Reason::emptyPayload());
    // The baseline is examined first, so when both reads failed the reason names the baseline's
    // failure.
    if (const auto *failure = std::get_if<FocusedTextReadFailure>(&baseline))
        return PasteDeliveryEvidence::unverified(Reason::baselineUnreadable(*failure));
    if (const auto *failure = std::get_if<FocusedTextReadFailure>(&readBack))
        return PasteDeliveryEvidence::unverified(Reason::readBackUnreadable(*failure));

    const FocusedTextSnapshot &before = std::get<FocusedTextSnapshot>(baseline);
    const FocusedTextSnapshot &after = std::get<FocusedTextSnapshot>(readBack);
    const QString text = normalised(pastedText);
    const QString beforeValue = normalised(before.value);
    const QString afterValue = normalised(after.value);

    // Counting, not just searching, copes with a field that already held the text: "ab" pasted
    // after "ab " gives two occurrences against one. Pasting over an identical selection leaves
    // the count level and falls through to the checks below.
    if (occurrencesOf(text, afterValue) > occurrencesOf(text, beforeValue))
        return PasteDeliveryEvidence::confirmedByFocusedValue();
    if (selectionConfirms(before, after, pastedText))
        return PasteDeliveryEvidence::confirmedBySelectedText();
    // Tested after the selection, because a selection that became the pasted text confirms the
    // paste even where the value stayed the same.
    if (afterValue == beforeValue)
        return PasteDeliveryEvidence::notObservedFocusedValueUnchanged();
    return PasteDeliveryEvidence::unverified(Reason::changedWithoutMatch());
}

qsizetype PasteDeliveryVerifier::occurrences(const QString &pastedText, const QString &value)
{
    return pastedText.isEmpty() ? 0 : occurrencesOf(normalised(pastedText), normalised(value));
}

// Only the selections matter: the selection must have become the pasted text by this paste.
bool PasteDeliveryVerifier::selectionConfirms(
    const FocusedTextSnapshot &before, const FocusedTextSnapshot &after, const QString &pastedText)
{
    if (!after.selectedText || after.selectedText->isEmpty())
        return false;
    const QString text = normalised(pastedText);
    // A missing earlier selection counts as empty, which differs from the text because classify()
    // has already turned away an empty payload. A selection that was the text before the paste
    // proves nothing.
    return normalised(*after.selectedText) == text && normalised(before.selectedText.value_or(QString())) != text;
}
