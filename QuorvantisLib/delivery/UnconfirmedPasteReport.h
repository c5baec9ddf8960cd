// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisLib/verification/FocusedTextRead.h>
#include <QuorvantisLib/verification/PasteDeliveryEvidence.h>

#include <QString>

#include <chrono>
#include <optional>

// Why the read-backs of a posted paste did not confirm it, written to the diagnostic log as one
// line, so that a user's report can be understood: which check ended the verification, and what the
// field showed before the paste and at that check (its length, its selection's length and how often
// the pasted text appears in it, never the text itself), or why it could not be read.
struct UnconfirmedPasteReport {
    int check = 0;      // the read-back that ended the verification, from 1; 0 when none was made
    int checks = 0;     // the read-backs a paste is given
    PasteDeliveryEvidence evidence
        = PasteDeliveryEvidence::unverified(PasteDeliveryUnverifiedReason::readBackNotAttempted());
    std::optional<FocusedTextRead> baseline;   // absent when the field was never probed
    std::optional<FocusedTextRead> lastRead;   // absent when no read-back was made
    std::chrono::milliseconds lastReadTime{0};   // how long the last read-back took

    // "paste unconfirmed check=… of=… delivery=… baseline_chars=… baseline_matches=…
    // baseline_selected_chars=… read_chars=… read_matches=… read_selected_chars=… read_ms=…", where
    // a field that was not read gives "baseline=…" or "read=…" with the reason.
    QString logLine(const QString &pastedText) const;
};
