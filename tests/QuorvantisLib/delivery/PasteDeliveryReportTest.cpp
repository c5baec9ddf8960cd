// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisLib/delivery/PasteDeliveryReport.h>

#include <gtest/gtest.h>

#include <ostream>

namespace {
using Reason = PasteDeliveryUnverifiedReason;

TEST(PasteDeliveryReport, BlankReportLogsNothingAttempted)
{
    EXPECT_EQ(PasteDeliveryReport().logLine(),
        QStringLiteral("paste_delivery target=? chars=0 clipboard=unverified clipboard_change_count=unchanged "
                       "events=not_attempted secure_input=not_probed delivery=unverified:read_back_not_attempted "
                       "read_back_attempts=0"));
}

TEST(PasteDeliveryReport, ConfirmedDeliveryLogsEveryFieldInOrder)
{
    PasteDeliveryReport report;
    report.targetBundleIdentifier = QStringLiteral("org.example.Editor");
    report.characterCount = 12;
    report.clipboardWriteVerified = true;
    report.clipboardChangeCountAdvanced = true;
    report.attempt = PasteAttempt::posted();
    report.secureInput = SecureInputState::inactive();
    report.evidence = PasteDeliveryEvidence::confirmedByFocusedValue();
    report.readBackAttempts = 1;
    EXPECT_EQ(report.logLine(),
        QStringLiteral("paste_delivery target=org.example.Editor chars=12 clipboard=verified "
                       "clipboard_change_count=advanced events=constructed_and_posted secure_input=inactive "
                       "delivery=confirmed_focused_value read_back_attempts=1"));
}

TEST(PasteDeliveryReport, RefusedKeystrokeNamesTheHolder)
{
    const SecureInputHolder holder { 4242, QStringLiteral("org.example.Locker") };
    PasteDeliveryReport report;
    report.attempt = PasteAttempt::refusedSecureInput(holder);
    report.secureInput = SecureInputState::active(holder);
    report.readBackAttempts = 0;
    EXPECT_TRUE(report.logLine().contains(
        QStringLiteral(" events=not_posted_secure_input secure_input=active(pid=4242,app=org.example.Locker) ")));

    report.secureInput = SecureInputState::active(SecureInputHolder {});
    EXPECT_TRUE(report.logLine().contains(QStringLiteral(" secure_input=active(pid=unknown,app=unknown) ")));
    report.secureInput = SecureInputState::unknown();
    EXPECT_TRUE(report.logLine().contains(QStringLiteral(" secure_input=unknown ")));
}

struct TokenCase {
    const char *name;
    PasteDeliveryEvidence evidence;
    const char *token;
};

// Test names and failures show the row's name, not its bytes.
void PrintTo(const TokenCase &row, std::ostream *out)
{
    *out << row.name;
}

const TokenCase kTokens[] = {
    { "baselineUnreadable",
        PasteDeliveryEvidence::unverified(Reason::baselineUnreadable(FocusedTextReadFailure::valueUnreadable)),
        "unverified:baseline_unreadable:focused_value_unreadable" },
    { "readBackUnreadable",
        PasteDeliveryEvidence::unverified(Reason::readBackUnreadable(FocusedTextReadFailure::elementChanged)),
        "unverified:read_back_unreadable:focused_element_changed" },
    { "emptyPayload", PasteDeliveryEvidence::unverified(Reason::emptyPayload()), "unverified:empty_payload" },
    { "changedWithoutMatch", PasteDeliveryEvidence::unverified(Reason::changedWithoutMatch()),
        "unverified:changed_without_match" },
    { "confirmedBySelectedText", PasteDeliveryEvidence::confirmedBySelectedText(), "confirmed_selected_text" },
    { "notObserved", PasteDeliveryEvidence::notObservedFocusedValueUnchanged(),
        "not_observed_focused_value_unchanged" },
};

class EvidenceToken : public testing::TestWithParam<TokenCase> { };

TEST_P(EvidenceToken, EndsTheLine)
{
    PasteDeliveryReport report;
    report.evidence = GetParam().evidence;
    report.readBackAttempts = 3;
    EXPECT_TRUE(report.logLine().endsWith(
        QStringLiteral(" delivery=") + QLatin1String(GetParam().token) + QStringLiteral(" read_back_attempts=3")));
}

INSTANTIATE_TEST_SUITE_P(PasteDeliveryReport, EvidenceToken, testing::ValuesIn(kTokens),
    [](const auto &info) { return std::string(info.param.name); });

TEST(PasteDeliveryReport, AttemptTokens)
{
    EXPECT_EQ(PasteAttempt::constructionFailed().logToken(), QStringLiteral("construction_failed"));
    EXPECT_EQ(PasteAttempt::notAttempted().logToken(), QStringLiteral("not_attempted"));
}
}
