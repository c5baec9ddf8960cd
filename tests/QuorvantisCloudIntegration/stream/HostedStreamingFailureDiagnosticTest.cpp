// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisCloudIntegration/stream/HostedStreamingFailureDiagnostic.h>
#include <QuorvantisProduct/diagnostics/ProductSystemLog.h>

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

namespace {

using FailureCode = HostedStreamingFailureDiagnostic::Code;

// Checks how failure codes of a hosted recording become text, a live state and a log line. The
// tests share one enumeration, reached through allCodes(): codes must convert to raw strings and
// back, service strings must map to a code or to unknown, and each code must give a sentence and
// state. The last tests format a diagnostic and follow it through record() into a replaced log
// sink. This constant is the fallback sentence, used both by an explicit table row and by the
// sweep over codes the table leaves out.
const QString kGeneralFailureSentence =
    QStringLiteral("The hosted provider could not finish this recording. Your captured audio remains on this computer.");

// Pins the spelling and the order together, because codes and strings are paired by index alone.
// Inserting a code anywhere but in the matching place in this list shifts every later pair and
// fails them. A new code therefore needs its string at the same position and a higher count below.
TEST(HostedStreamingFailureDiagnosticTest, EveryCodeHasItsRawValueInDeclarationOrder)
{
    const QStringList rawValues{
        "UNKNOWN", "PROVIDER_UNAVAILABLE", "UNSUPPORTED_MODEL", "UNSUPPORTED_FORMAT", "INVALID_CONFIGURATION",
        "INVALID_AUDIO", "AUDIO_LIMIT", "AUDIO_OVERFLOW", "EVENT_OVERFLOW", "TRANSCRIPT_LIMIT", "SESSION_TIMEOUT",
        "FINISH_TIMEOUT", "CANCELLED", "SESSION_CLOSED", "PROVIDER_FAILED", "PROVIDER_QUOTA_EXHAUSTED",
        "PROVIDER_PROTOCOL", "NO_TRANSCRIPT", "NO_SPEECH", "START_TIMEOUT", "SESSION_EXPIRED", "CONTROL_TOO_LARGE",
        "INVALID_CONTROL", "ALREADY_STARTED", "NOT_RECORDING", "NOT_READY", "EARLY_FINAL", "RECORDING_DELETED",
        "INCOMPLETE_TRANSCRIPT", "AUTH_RATE_LIMIT", "SESSION_CHANGED", "TRANSCRIPTION_UNAVAILABLE",
        "UNSUPPORTED_WIRE_VERSION", "UNSUPPORTED_CAPABILITIES", "UNAUTHORIZED", "INVALID_STORAGE_INPUT",
        "IDEMPOTENCY_CONFLICT", "NOT_FOUND", "STORAGE_UNAVAILABLE", "SESSION_REVOKED", "ACCOUNT_INACTIVE",
        "STREAM_QUOTA", "STREAM_DAILY_LIMIT", "STREAM_CONCURRENT_LIMIT", "SUBSCRIPTION_REQUIRED", "BILLING_QUOTA",
        "BILLING_UNAVAILABLE", "BILLING_CONFLICT", "BILLING_INVALID_REQUEST", "TOKEN_EXPIRED", "AUTH_EXPIRED",
        "QUOTA_EXCEEDED", "USAGE_LIMIT", "PROVIDER_NOT_CONFIGURED",
    };
    const QList<FailureCode> codes = HostedStreamingFailureDiagnostic::allCodes();
    // ASSERT rather than EXPECT: the loop below runs to codes.size() but indexes rawValues, which
    // holds 54 strings, so a longer code list must end the test before at() goes out of range.
    ASSERT_EQ(codes.size(), 54);
    EXPECT_EQ(codes.first(), FailureCode::unknown);
    EXPECT_EQ(codes.last(), FailureCode::providerNotConfigured);
    for (qsizetype index = 0; index < codes.size(); ++index) {
        const QString &raw = rawValues.at(index);
        SCOPED_TRACE(raw.toStdString());
        // Three directions are checked per code: code to string, the exact reverse lookup, and the
        // lenient service lookup, which must agree with the exact one when the string is already
        // in upper case.
        EXPECT_EQ(HostedStreamingFailureDiagnostic::rawValue(codes.at(index)), raw);
        EXPECT_EQ(HostedStreamingFailureDiagnostic::codeFromRawValue(raw), codes.at(index));
        EXPECT_EQ(HostedStreamingFailureDiagnostic::fromServiceCode(raw), codes.at(index));
    }
    // The raw values themselves match exactly.
    EXPECT_EQ(HostedStreamingFailureDiagnostic::codeFromRawValue(QStringLiteral("no_speech")), std::nullopt);
    // The exact lookup answers nullopt when nothing matches, so a caller can tell that apart from
    // a real UNKNOWN. fromServiceCode() instead folds such input into unknown, as the next test
    // shows.
    EXPECT_EQ(HostedStreamingFailureDiagnostic::codeFromRawValue(QString()), std::nullopt);
}

// Letter case is the one liberty allowed. A hyphen, a space, a leading blank, a trailing digit or
// a non-ASCII letter that merely resembles H gives unknown, as do a null string and a missing
// value. Input is neither trimmed nor repaired, so " NO_SPEECH" does not become noSpeech.
TEST(HostedStreamingFailureDiagnosticTest, ServiceCodesAreReadInAnyLetterCaseAndOnlyWhenWellFormed)
{
    // NO_SPEECH has 9 characters and 55 more make 64. The rows use this string, the same with one
    // more X (65), and NO_SPEECH followed by 56 underscores (also 65), so a known code at the
    // start of a longer string must not match by prefix.
    const QString sixtyFourLetters = QStringLiteral("NO_SPEECH") + QString(55, QLatin1Char('X'));
    const std::vector<std::pair<std::optional<QString>, FailureCode>> rows{
        {QStringLiteral("no_speech"), FailureCode::noSpeech},
        {QStringLiteral("No_Speech"), FailureCode::noSpeech},
        {QStringLiteral("billing_quota"), FailureCode::billingQuota},
        {QStringLiteral("NO-SPEECH"), FailureCode::unknown},
        {QStringLiteral("NO SPEECH"), FailureCode::unknown},
        {QStringLiteral(" NO_SPEECH"), FailureCode::unknown},
        {QStringLiteral("NO_SPEECH1"), FailureCode::unknown},
        {QStringLiteral("NO_SPEECḤ"), FailureCode::unknown},
        {sixtyFourLetters, FailureCode::unknown},
        {sixtyFourLetters + QLatin1Char('X'), FailureCode::unknown},
        {QStringLiteral("NO_SPEECH") + QString(56, QLatin1Char('_')), FailureCode::unknown},
        {QString(), FailureCode::unknown},
        {std::nullopt, FailureCode::unknown},
    };
    // Guards the arithmetic above: if the prefix were edited without adjusting the padding, the
    // rows would no longer sit at 64 and 65 characters.
    ASSERT_EQ(sixtyFourLetters.size(), 64);
    for (const auto &[serviceCode, expected] : rows) {
        // The placeholder keeps a failure in the nullopt row distinguishable from one in the null
        // string row, whose trace text is empty.
        SCOPED_TRACE(serviceCode.value_or(QStringLiteral("<none>")).toStdString());
        EXPECT_EQ(HostedStreamingFailureDiagnostic::fromServiceCode(serviceCode), expected);
    }
}

// Works in two passes. The table covers 28 codes with their expected text and state; the second
// loop takes the other 26 of the 54 and requires the general sentence with the unavailable state.
// A code given its own wording without a table row thus fails in the second pass.
TEST(HostedStreamingFailureDiagnosticTest, EachCodeTellsItsSentenceAndLiveState)
{
    // Several codes may share a row when the user is told the same thing, for example the four
    // expired or unauthorized sign-in codes.
    struct Row {
        std::vector<FailureCode> codes;
        QString sentence;
        LiveTranscriptionState state;
    };
    const LiveTranscriptionState unavailable = LiveTranscriptionState::unavailable();
    // Only the subscription and billing codes lead to this state. The stream limits, quotaExceeded
    // and usageLimit stay unavailable, although their names also speak of quotas, and noSpeech has
    // a state of its own.
    const LiveTranscriptionState billing = LiveTranscriptionState::billingIssue();
    const std::vector<Row> rows{
        {{FailureCode::providerUnavailable, FailureCode::providerNotConfigured},
         "Hosted transcription is not configured or is temporarily unavailable.", unavailable},
        {{FailureCode::finishTimeout},
         "The hosted provider did not finish the transcript in time. Your captured audio remains on this computer.",
         unavailable},
        {{FailureCode::providerQuotaExhausted},
         "Cloud transcription is temporarily unavailable because the provider has reached its usage limit. Your "
         "captured audio remains on this computer. Try again later.",
         unavailable},
        {{FailureCode::noTranscript},
         "No transcript was returned for this recording. The captured audio file is saved on this computer.", unavailable},
        {{FailureCode::noSpeech}, "No speech was detected in this recording. Your captured audio remains on this computer.",
         LiveTranscriptionState::noSpeech()},
        {{FailureCode::sessionExpired, FailureCode::unauthorized, FailureCode::tokenExpired, FailureCode::authExpired},
         "Your hosted session expired. Sign in again.", unavailable},
        {{FailureCode::incompleteTranscript},
         "The transcript could not be completed. Your captured audio remains on this computer.", unavailable},
        {{FailureCode::authRateLimit},
         "The hosted sign-in renewal was rate limited. Your captured audio remains on this computer. Try again shortly.",
         unavailable},
        {{FailureCode::unsupportedWireVersion, FailureCode::unsupportedCapabilities},
         "This hosted API is incompatible with this version of Quorvantis. Update the app or choose a compatible API.",
         unavailable},
        {{FailureCode::streamQuota, FailureCode::quotaExceeded, FailureCode::usageLimit},
         "Cloud recording is temporarily limited. Stop any other active cloud recording and try again shortly. Your "
         "captured audio stays on this computer.",
         unavailable},
        {{FailureCode::streamDailyLimit},
         "The daily cloud recording limit has been reached. It resets at midnight UTC. Your saved recordings and Local "
         "mode remain available.",
         unavailable},
        {{FailureCode::streamConcurrentLimit},
         "Another cloud recording is still active. Stop it or wait briefly, then try again. Your captured audio stays "
         "on this computer.",
         unavailable},
        {{FailureCode::subscriptionRequired},
         "Hosted transcription needs an active subscription. Open Account & billing to choose a plan, or switch to "
         "Local mode. Your captured audio stays on this computer.",
         billing},
        {{FailureCode::billingQuota},
         "Your hosted transcription allowance is used up. Open Account & billing to add more, or switch to Local mode. "
         "Your captured audio stays on this computer.",
         billing},
        {{FailureCode::billingInvalidRequest},
         "The hosted service could not check your plan for this recording. Open Account & billing to review it, then "
         "try again. Your captured audio stays on this computer.",
         billing},
        {{FailureCode::billingUnavailable},
         "Billing is temporarily unavailable. Try again shortly. Your captured audio stays on this computer.", billing},
        {{FailureCode::billingConflict},
         "A billing request is in progress. Open Account & billing to check its status. Your captured audio stays on "
         "this computer.",
         billing},
        {{FailureCode::unknown, FailureCode::cancelled, FailureCode::notFound, FailureCode::startTimeout},
         kGeneralFailureSentence, unavailable},
    };
    // Remembers which codes the table has checked, so the sweep below applies the fallback
    // expectation only to the rest.
    std::set<FailureCode> listed;
    for (const Row &row : rows) {
        for (const FailureCode code : row.codes) {
            SCOPED_TRACE(HostedStreamingFailureDiagnostic::rawValue(code).toStdString());
            EXPECT_EQ(HostedStreamingFailureDiagnostic::sentence(code), row.sentence);
            EXPECT_EQ(HostedStreamingFailureDiagnostic::liveState(code), row.state);
            listed.insert(code);
        }
    }
    for (const FailureCode code : HostedStreamingFailureDiagnostic::allCodes()) {
        if (listed.count(code) != 0)
            continue;
        SCOPED_TRACE(HostedStreamingFailureDiagnostic::rawValue(code).toStdString());
        EXPECT_EQ(HostedStreamingFailureDiagnostic::sentence(code), kGeneralFailureSentence);
        EXPECT_EQ(HostedStreamingFailureDiagnostic::liveState(code), unavailable);
    }
}

// Fixes the exact field names, order and spacing of the log text. A default diagnostic must
// already be printable, with code UNKNOWN, zero counts and both flags false.
TEST(HostedStreamingFailureDiagnosticTest, TheLogLineNamesTheCodeAndTheStreamsProgress)
{
    EXPECT_EQ(HostedStreamingFailureDiagnostic().logMessage(),
              QStringLiteral("code=UNKNOWN ready=false sentBytes=0 ackedBytes=0 finishSent=false"));
    // Values follow the order of the printed fields: code, ready, sent bytes, acknowledged bytes,
    // finish sent. The byte counts print as plain digits, so 96'000 appears as 96000 without
    // grouping.
    const HostedStreamingFailureDiagnostic noSpeech{FailureCode::noSpeech, true, 96'000, 96'000, true};
    EXPECT_EQ(noSpeech.logMessage(),
              QStringLiteral("code=NO_SPEECH ready=true sentBytes=96000 ackedBytes=96000 finishSent=true"));
    // Equality must take the acknowledged count into account: only 48'000 against 96'000 differs
    // here. The extra parentheses keep the commas inside the braces from being read as separate
    // macro arguments.
    EXPECT_NE(noSpeech, (HostedStreamingFailureDiagnostic{FailureCode::noSpeech, true, 96'000, 48'000, true}));
}

TEST(HostedStreamingFailureDiagnosticTest, RecordWritesOneSystemLogLinePerDiagnostic)
{
    std::vector<std::pair<QString, QString>> lines;
    // The sink is process-wide state, so the earlier one is kept for restoring. The lambda holds a
    // reference to the local vector and must not stay installed after this test returns.
    const ProductSystemLog::Sink previous = ProductSystemLog::setSink(
        [&lines](const QString &category, const QString &text) { lines.emplace_back(category, text); });
    const HostedStreamingFailureDiagnostic diagnostic{FailureCode::streamQuota, true, 4'800, 0, false};
    HostedStreamingFailureDiagnostic::record(diagnostic);
    HostedStreamingFailureDiagnostic::record(HostedStreamingFailureDiagnostic());
    // Restored before the comparison, so a mismatch cannot leave the capturing sink behind. An
    // ASSERT placed between the two setSink() calls could return early and do just that.
    ProductSystemLog::setSink(previous);

    const std::vector<std::pair<QString, QString>> expected{
        {QStringLiteral("hosted-transcription"),
         QStringLiteral("code=STREAM_QUOTA ready=true sentBytes=4800 ackedBytes=0 finishSent=false")},
        {QStringLiteral("hosted-transcription"),
         QStringLiteral("code=UNKNOWN ready=false sentBytes=0 ackedBytes=0 finishSent=false")},
    };
    // Comparing whole vectors checks category, text, order and count at once: two record() calls
    // must give exactly two lines, including one for the default diagnostic.
    EXPECT_EQ(lines, expected);
}

} // namespace
