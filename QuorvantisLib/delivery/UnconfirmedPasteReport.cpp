// SPDX-License-Identifier: GPL-3.0-or-later
#include "UnconfirmedPasteReport.h"

#include <QuorvantisLib/verification/PasteDeliveryVerifier.h>

#include <QuorvantisFoundation/Graphemes.h>

namespace {
// What one read showed, under the fields' prefix: lengths and matches, or why there was no read.
QString describe(const QString &prefix, const std::optional<FocusedTextRead> &read, const QString &absent,
                 const QString &pastedText)
{
    if (!read)
        return QStringLiteral(" %1=%2").arg(prefix, absent);
    // A read that was tried and failed gives its reason under the bare prefix, so the _chars,
    // _matches and _selected_chars fields appear only for a real snapshot.
    if (const auto *failure = std::get_if<FocusedTextReadFailure>(&*read))
        return QStringLiteral(" %1=%2").arg(prefix, toString(*failure));
    const FocusedTextSnapshot &snapshot = std::get<FocusedTextSnapshot>(*read);
    // "none" means the snapshot carries no selected text, while an empty selection gives 0.
    const QString selected = snapshot.selectedText ? QString::number(graphemeCount(*snapshot.selectedText))
                                                   : QStringLiteral("none");
    // One arg(prefix) fills all three %1 places, and the later calls fill %2 to %4 in turn.
    return QStringLiteral(" %1_chars=%2 %1_matches=%3 %1_selected_chars=%4")
        .arg(prefix)
        .arg(graphemeCount(snapshot.value))
        .arg(PasteDeliveryVerifier::occurrences(pastedText, snapshot.value))
        .arg(selected);
}
}

QString UnconfirmedPasteReport::logLine(const QString &pastedText) const
{
    QString line = QStringLiteral("paste unconfirmed check=%1 of=%2 delivery=%3")
                       .arg(check)
                       .arg(checks)
                       .arg(evidence.logToken());
    // Both reads count the same pasted text, so they can be compared: baseline_matches=1 followed
    // by read_matches=1 shows no additional occurrence.
    line += describe(QStringLiteral("baseline"), baseline, QStringLiteral("not_probed"), pastedText);
    line += describe(QStringLiteral("read"), lastRead, QStringLiteral("not_attempted"), pastedText);
    // Left out without a read-back, as the default 0 would look like a very fast one.
    if (lastRead)
        line += QStringLiteral(" read_ms=%1").arg(lastReadTime.count());
    return line;
}
