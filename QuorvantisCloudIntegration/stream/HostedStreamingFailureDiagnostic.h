// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisProduct/model/LiveTranscriptionState.h>

#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

// The record of one "error" event of a hosted stream: the service's code, classified, and how far
// the stream had come when it arrived (read together under the session's lock).
struct HostedStreamingFailureDiagnostic {
    // The service's failure codes. Each raw value is the case name in upper-case words joined by
    // "_" (`noSpeech` is "NO_SPEECH").
    enum class Code {
        unknown,
        providerUnavailable,
        unsupportedModel,
        unsupportedFormat,
        invalidConfiguration,
        invalidAudio,
        audioLimit,
        audioOverflow,
        eventOverflow,
        transcriptLimit,
        sessionTimeout,
        finishTimeout,
        cancelled,
        sessionClosed,
        providerFailed,
        providerQuotaExhausted,
        providerProtocol,
        noTranscript,
        noSpeech,
        startTimeout,
        sessionExpired,
        controlTooLarge,
        invalidControl,
        alreadyStarted,
        notRecording,
        notReady,
        earlyFinal,
        recordingDeleted,
        incompleteTranscript,
        authRateLimit,
        sessionChanged,
        transcriptionUnavailable,
        unsupportedWireVersion,
        unsupportedCapabilities,
        unauthorized,
        invalidStorageInput,
        idempotencyConflict,
        notFound,
        storageUnavailable,
        sessionRevoked,
        accountInactive,
        streamQuota,
        streamDailyLimit,
        streamConcurrentLimit,
        subscriptionRequired,
        billingQuota,
        billingUnavailable,
        billingConflict,
        billingInvalidRequest,
        tokenExpired,
        authExpired,
        quotaExceeded,
        usageLimit,
        providerNotConfigured,
    };

    Code code = Code::unknown;
    // session.ready had been accepted.
    bool ready = false;
    // PCM bytes sent and acknowledged so far.
    qint64 sentBytes = 0;
    qint64 ackedBytes = 0;
    // input.finish had been sent.
    bool finishSent = false;

    // Every code, in declaration order.
    static QList<Code> allCodes();
    static QString rawValue(Code code);
    // Only an exact raw value (letter case included) names a code.
    static std::optional<Code> codeFromRawValue(const QString &rawValue);
    // The code of the service's "code" text: at most 64 bytes of ASCII letters and "_", in any
    // letter case; anything else, and no text, is `unknown`.
    static Code fromServiceCode(const std::optional<QString> &serviceCode);

    // What the user is told when the stream fails with `code`. The billing codes without a
    // sentence of their own leave the notice to the billing state.
    static QString sentence(Code code);
    // The live state the failure reports: `billingIssue` for the billing codes, `noSpeech` for
    // NO_SPEECH, `unavailable` for every other code.
    static LiveTranscriptionState liveState(Code code);
    // The codes by which the service refuses the stream's credential: SESSION_EXPIRED,
    // UNAUTHORIZED, TOKEN_EXPIRED and AUTH_EXPIRED.
    static bool refusesCredential(Code code);
    // What the user is told of a stream whose credential the service refused once the refusal
    // was handed to whoever renews it: the next hosted call renews it first, so a sign-in is
    // needed only when that renewal is refused, which that call tells.
    static QString renewalNeededSentence();

    // "code=NO_SPEECH ready=true sentBytes=96000 ackedBytes=96000 finishSent=true"
    QString logMessage() const;
    // Writes logMessage() to the system log under the category "hosted-transcription". Any thread.
    static void record(const HostedStreamingFailureDiagnostic &diagnostic);

    bool operator==(const HostedStreamingFailureDiagnostic &) const = default;
};
