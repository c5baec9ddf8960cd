// SPDX-License-Identifier: GPL-3.0-or-later
#include "HostedStreamingFailureDiagnostic.h"

#include <QuorvantisFoundation/RawValues.h>
#include <QuorvantisProduct/diagnostics/ProductSystemLog.h>

#include <algorithm>

namespace {
using Code = HostedStreamingFailureDiagnostic::Code;

// An upper bound on what is accepted for lookup. The longest name in the table,
// TRANSCRIPTION_UNAVAILABLE, has 25 characters, so there is room to spare.
constexpr qsizetype kLongestServiceCode = 64;

// The single mapping between codes and their wire names, used in both directions and for listing.
// A new code needs a row here and a matching size in the type. Names are written in upper case
// with letters and underscores, because fromServiceCode raises its input to upper case and refuses
// other characters; a name with a digit could never be matched from the service.
constexpr RawValueTable<Code, 54> kCodes { {
    { Code::unknown, "UNKNOWN" },
    { Code::providerUnavailable, "PROVIDER_UNAVAILABLE" },
    { Code::unsupportedModel, "UNSUPPORTED_MODEL" },
    { Code::unsupportedFormat, "UNSUPPORTED_FORMAT" },
    { Code::invalidConfiguration, "INVALID_CONFIGURATION" },
    { Code::invalidAudio, "INVALID_AUDIO" },
    { Code::audioLimit, "AUDIO_LIMIT" },
    { Code::audioOverflow, "AUDIO_OVERFLOW" },
    { Code::eventOverflow, "EVENT_OVERFLOW" },
    { Code::transcriptLimit, "TRANSCRIPT_LIMIT" },
    { Code::sessionTimeout, "SESSION_TIMEOUT" },
    { Code::finishTimeout, "FINISH_TIMEOUT" },
    { Code::cancelled, "CANCELLED" },
    { Code::sessionClosed, "SESSION_CLOSED" },
    { Code::providerFailed, "PROVIDER_FAILED" },
    { Code::providerQuotaExhausted, "PROVIDER_QUOTA_EXHAUSTED" },
    { Code::providerProtocol, "PROVIDER_PROTOCOL" },
    { Code::noTranscript, "NO_TRANSCRIPT" },
    { Code::noSpeech, "NO_SPEECH" },
    { Code::startTimeout, "START_TIMEOUT" },
    { Code::sessionExpired, "SESSION_EXPIRED" },
    { Code::controlTooLarge, "CONTROL_TOO_LARGE" },
    { Code::invalidControl, "INVALID_CONTROL" },
    { Code::alreadyStarted, "ALREADY_STARTED" },
    { Code::notRecording, "NOT_RECORDING" },
    { Code::notReady, "NOT_READY" },
    { Code::earlyFinal, "EARLY_FINAL" },
    { Code::recordingDeleted, "RECORDING_DELETED" },
    { Code::incompleteTranscript, "INCOMPLETE_TRANSCRIPT" },
    { Code::authRateLimit, "AUTH_RATE_LIMIT" },
    { Code::sessionChanged, "SESSION_CHANGED" },
    { Code::transcriptionUnavailable, "TRANSCRIPTION_UNAVAILABLE" },
    { Code::unsupportedWireVersion, "UNSUPPORTED_WIRE_VERSION" },
    { Code::unsupportedCapabilities, "UNSUPPORTED_CAPABILITIES" },
    { Code::unauthorized, "UNAUTHORIZED" },
    { Code::invalidStorageInput, "INVALID_STORAGE_INPUT" },
    { Code::idempotencyConflict, "IDEMPOTENCY_CONFLICT" },
    { Code::notFound, "NOT_FOUND" },
    { Code::storageUnavailable, "STORAGE_UNAVAILABLE" },
    { Code::sessionRevoked, "SESSION_REVOKED" },
    { Code::accountInactive, "ACCOUNT_INACTIVE" },
    { Code::streamQuota, "STREAM_QUOTA" },
    { Code::streamDailyLimit, "STREAM_DAILY_LIMIT" },
    { Code::streamConcurrentLimit, "STREAM_CONCURRENT_LIMIT" },
    { Code::subscriptionRequired, "SUBSCRIPTION_REQUIRED" },
    { Code::billingQuota, "BILLING_QUOTA" },
    { Code::billingUnavailable, "BILLING_UNAVAILABLE" },
    { Code::billingConflict, "BILLING_CONFLICT" },
    { Code::billingInvalidRequest, "BILLING_INVALID_REQUEST" },
    { Code::tokenExpired, "TOKEN_EXPIRED" },
    { Code::authExpired, "AUTH_EXPIRED" },
    { Code::quotaExceeded, "QUOTA_EXCEEDED" },
    { Code::usageLimit, "USAGE_LIMIT" },
    { Code::providerNotConfigured, "PROVIDER_NOT_CONFIGURED" },
} };

// Tested by explicit ranges rather than by a Unicode letter class, so accented letters, digits,
// spaces and hyphens all fail.
bool isServiceCodeCharacter(QChar character)
{
    const char16_t unit = character.unicode();
    return (unit >= u'A' && unit <= u'Z') || (unit >= u'a' && unit <= u'z') || unit == u'_';
}

// Spells the booleans of the log line as words.
QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

QList<Code> HostedStreamingFailureDiagnostic::allCodes()
{
    return casesOf(kCodes);
}

QString HostedStreamingFailureDiagnostic::rawValue(Code code)
{
    return rawValueOf(kCodes, code);
}

// Empty when the table has no such name. Unlike fromServiceCode it applies no length or character
// test and does not change case, so the caller decides what an unknown name means.
std::optional<Code> HostedStreamingFailureDiagnostic::codeFromRawValue(const QString &rawValue)
{
    return valueOfRaw(kCodes, rawValue);
}

// Turns text from the service into a known code and never fails: whatever is absent, too long,
// oddly spelled or not in the table becomes unknown. As a result the service's own text does not
// travel on into messages or logs. For example "no_speech" becomes noSpeech, while "NO-SPEECH" is
// stopped by its hyphen.
Code HostedStreamingFailureDiagnostic::fromServiceCode(const std::optional<QString> &serviceCode)
{
    // Only ASCII passes the character test, so the UTF-16 length is the UTF-8 one.
    if (!serviceCode || serviceCode->size() > kLongestServiceCode
        || !std::all_of(serviceCode->cbegin(), serviceCode->cend(), isServiceCodeCharacter))
        return Code::unknown;
    // Upper-casing comes after the character test, so it works on ASCII letters alone and cannot
    // change the length.
    return codeFromRawValue(serviceCode->toUpper()).value_or(Code::unknown);
}

// Chooses the sentence shown for a code. Codes that call for the same action from the user share
// one, and codes without a case of their own, unknown among them, fall to the general sentence at
// the end. A new code therefore works without a case here, but says nothing specific.
QString HostedStreamingFailureDiagnostic::sentence(Code code)
{
    switch (code) {
    case Code::providerUnavailable:
    case Code::providerNotConfigured:
        return QStringLiteral("Hosted transcription is not configured or is temporarily unavailable.");
    case Code::finishTimeout:
        return QStringLiteral(
            "The hosted provider did not finish the transcript in time. Your captured audio remains on this computer.");
    case Code::providerQuotaExhausted:
        return QStringLiteral("Cloud transcription is temporarily unavailable because the provider has reached its usage "
                              "limit. Your captured audio remains on this computer. Try again later.");
    case Code::noTranscript:
        return QStringLiteral(
            "No transcript was returned for this recording. The captured audio file is saved on this computer.");
    case Code::noSpeech:
        return QStringLiteral("No speech was detected in this recording. Your captured audio remains on this computer.");
    // These four are the same codes refusesCredential names. When an observer was told about the
    // refused token, handleError uses renewalNeededSentence instead of this text, so keep the two
    // lists in step.
    case Code::sessionExpired:
    case Code::unauthorized:
    case Code::tokenExpired:
    case Code::authExpired:
        return QStringLiteral("Your hosted session expired. Sign in again.");
    case Code::incompleteTranscript:
        return QStringLiteral("The transcript could not be completed. Your captured audio remains on this computer.");
    case Code::authRateLimit:
        return QStringLiteral("The hosted sign-in renewal was rate limited. Your captured audio remains on this "
                              "computer. Try again shortly.");
    case Code::unsupportedWireVersion:
    case Code::unsupportedCapabilities:
        return QStringLiteral(
            "This hosted API is incompatible with this version of Quorvantis. Update the app or choose a compatible API.");
    // Kept apart from the daily and concurrent limits below, which can tell the user more exactly
    // what to wait for or stop.
    case Code::streamQuota:
    case Code::quotaExceeded:
    case Code::usageLimit:
        return QStringLiteral("Cloud recording is temporarily limited. Stop any other active cloud recording and try "
                              "again shortly. Your captured audio stays on this computer.");
    case Code::streamDailyLimit:
        return QStringLiteral("The daily cloud recording limit has been reached. It resets at midnight UTC. Your saved "
                              "recordings and Local mode remain available.");
    case Code::streamConcurrentLimit:
        return QStringLiteral("Another cloud recording is still active. Stop it or wait briefly, then try again. Your "
                              "captured audio stays on this computer.");
    // From here to billingConflict come the five codes that liveState reports as a billing issue.
    case Code::subscriptionRequired:
        return QStringLiteral("Hosted transcription needs an active subscription. Open Account & billing to choose a "
                              "plan, or switch to Local mode. Your captured audio stays on this computer.");
    case Code::billingQuota:
        return QStringLiteral("Your hosted transcription allowance is used up. Open Account & billing to add more, or "
                              "switch to Local mode. Your captured audio stays on this computer.");
    case Code::billingInvalidRequest:
        return QStringLiteral("The hosted service could not check your plan for this recording. Open Account & billing "
                              "to review it, then try again. Your captured audio stays on this computer.");
    case Code::billingUnavailable:
        return QStringLiteral(
            "Billing is temporarily unavailable. Try again shortly. Your captured audio stays on this computer.");
    case Code::billingConflict:
        return QStringLiteral("A billing request is in progress. Open Account & billing to check its status. Your "
                              "captured audio stays on this computer.");
    // Also covers codes that are in the table but have no wording of their own, such as
    // sessionRevoked, invalidAudio and storageUnavailable.
    default:
        return QStringLiteral(
            "The hosted provider could not finish this recording. Your captured audio remains on this computer.");
    }
}

// The state decides how handleError ends the session. For unavailable it throws; for a billing
// issue or no speech it completes the session with the error and that state. Moving a code between
// these groups therefore changes control flow as well as what is displayed.
LiveTranscriptionState HostedStreamingFailureDiagnostic::liveState(Code code)
{
    switch (code) {
    case Code::subscriptionRequired:
    case Code::billingQuota:
    case Code::billingUnavailable:
    case Code::billingConflict:
    case Code::billingInvalidRequest:
        return LiveTranscriptionState::billingIssue();
    // noTranscript is not included: it falls to unavailable and so ends by an exception, although
    // its sentence is similar in kind.
    case Code::noSpeech:
        return LiveTranscriptionState::noSpeech();
    default:
        return LiveTranscriptionState::unavailable();
    }
}

// True for the codes that mean the token itself was turned down, which is when a renewal can help.
// sessionRevoked and accountInactive are not among them, so they do not reach the credential
// observer.
bool HostedStreamingFailureDiagnostic::refusesCredential(Code code)
{
    return code == Code::sessionExpired || code == Code::unauthorized || code == Code::tokenExpired
        || code == Code::authExpired;
}

// Used once the refused token has been passed on. It asks the user to try again, where the
// ordinary sentence for these codes asks for a new sign-in.
QString HostedStreamingFailureDiagnostic::renewalNeededSentence()
{
    return QStringLiteral("Your hosted session had to be renewed. Your captured audio remains on this computer. Try again.");
}

// One line of key=value pairs, for example: code=NO_SPEECH ready=true sentBytes=96000
// ackedBytes=96000 finishSent=true. It holds a name from the table, two flags and two counters,
// with no token, session id or transcript text; keep it so when adding fields, since record writes
// it to the system log.
QString HostedStreamingFailureDiagnostic::logMessage() const
{
    // Passing all values in one arg call fills the places in a single pass, so an inserted value
    // is not searched for further place markers. The order of the arguments must follow the
    // numbers.
    return QStringLiteral("code=%1 ready=%2 sentBytes=%3 ackedBytes=%4 finishSent=%5")
        .arg(rawValue(code), flag(ready), QString::number(sentBytes), QString::number(ackedBytes), flag(finishSent));
}

// Writes the diagnostic at error level under a fixed category. It is static and takes the
// diagnostic as its argument, so it can be handed over as a plain callback.
void HostedStreamingFailureDiagnostic::record(const HostedStreamingFailureDiagnostic &diagnostic)
{
    ProductSystemLog::error(QStringLiteral("hosted-transcription"), diagnostic.logMessage());
}
