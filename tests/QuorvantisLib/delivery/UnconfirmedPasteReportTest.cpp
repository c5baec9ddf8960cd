// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisLib/delivery/UnconfirmedPasteReport.h>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Failure = FocusedTextReadFailure;
using Reason = PasteDeliveryUnverifiedReason;

// Checks the exact log line that a report about an unconfirmed paste produces. A row holds a
// report and the line expected from it, and one parameterised test passes the same pasted text to
// logLine for each row and compares the results. The baseline and the read-back come out either as
// counts or as a failure word, so the rows mix snapshots, read failures and probes that were not
// made. The field texts must show up as lengths and match counts, not as words.
struct ReportCase {
    const char *name;
    UnconfirmedPasteReport report;
    const char *line;
};

// The plain space matters: this text occurs once in "see you soon" but not where a line end
// separates the two words, which gives baseline_matches=1 in the first row and 0 in the second.
const QString kPasted = QStringLiteral("see you");

// A selection that is nullopt prints "none", while an empty one prints 0; the first row shows
// both. A read that failed after 0 ms still prints read_ms=0, but a read that was not attempted
// leaves read_ms out.
const ReportCase kReports[] = {
    { "unchangedAtEveryCheck",
      { 4, 4, PasteDeliveryEvidence::notObservedFocusedValueUnchanged(),
        FocusedTextSnapshot { QStringLiteral("see you soon"), std::nullopt },
        FocusedTextSnapshot { QStringLiteral("see you soon"), QString() }, 23ms },
      "paste unconfirmed check=4 of=4 delivery=not_observed_focused_value_unchanged baseline_chars=12 "
      "baseline_matches=1 baseline_selected_chars=none read_chars=12 read_matches=1 read_selected_chars=0 read_ms=23" },
    // Line ends and composed characters count as the verdict counts them; lengths are characters.
    { "changedWithoutTheText",
      { 2, 4, PasteDeliveryEvidence::unverified(Reason::changedWithoutMatch()),
        FocusedTextSnapshot { QStringLiteral("see\r\nyou"), std::nullopt },
        FocusedTextSnapshot { QStringLiteral("se\u0301e\nyou"), QStringLiteral("se\u0301e") }, 40ms },
      "paste unconfirmed check=2 of=4 delivery=unverified:changed_without_match baseline_chars=7 baseline_matches=0 "
      "baseline_selected_chars=none read_chars=7 read_matches=0 read_selected_chars=3 read_ms=40" },
    { "lastCheckTimedOut",
      { 4, 4, PasteDeliveryEvidence::unverified(Reason::readBackUnreadable(Failure::readTimedOut)),
        FocusedTextSnapshot { QString(), std::nullopt }, FocusedTextRead(Failure::readTimedOut), 150ms },
      "paste unconfirmed check=4 of=4 delivery=unverified:read_back_unreadable:focused_read_timed_out "
      "baseline_chars=0 baseline_matches=0 baseline_selected_chars=none read=focused_read_timed_out read_ms=150" },
    { "fieldNeverFound",
      { 1, 4, PasteDeliveryEvidence::unverified(Reason::baselineUnreadable(Failure::elementUnavailable)),
        FocusedTextRead(Failure::elementUnavailable), FocusedTextRead(Failure::elementUnavailable), 0ms },
      "paste unconfirmed check=1 of=4 delivery=unverified:baseline_unreadable:focused_element_unavailable "
      "baseline=focused_element_unavailable read=focused_element_unavailable read_ms=0" },
    { "neverProbed", { 0, 4, PasteDeliveryEvidence::unverified(Reason::readBackNotAttempted()), std::nullopt, std::nullopt, 0ms },
      "paste unconfirmed check=0 of=4 delivery=unverified:read_back_not_attempted baseline=not_probed read=not_attempted" },
};

class UnconfirmedPasteLine : public testing::TestWithParam<ReportCase> {};

TEST_P(UnconfirmedPasteLine, TellsTheCheckAndWhatItReadWithoutTheText)
{
    const QString line = GetParam().report.logLine(kPasted);
    EXPECT_EQ(line.toStdString(), GetParam().line);
    // "you" occurs in the pasted text and in the non-empty field texts, so this also catches a row
    // whose expected line was itself written with the text in it.
    EXPECT_FALSE(line.contains(QStringLiteral("you")));
}

// The row name becomes part of the test name, so it must be unique and use ASCII letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Lib, UnconfirmedPasteLine, testing::ValuesIn(kReports),
                         [](const auto &info) { return std::string(info.param.name); });
}
