// SPDX-License-Identifier: GPL-3.0-or-later
// The retry attempt resource of the hosted service: its requests, and the checks every answer
// passes before it is believed.
#include "HostedTranscriptionRetrier.h"

#include <QuorvantisCloudIntegration/http/CloudHTTP.h>
#include <QuorvantisCloudIntegration/http/CloudHTTPFailure.h>
#include <QuorvantisFoundation/Json.h>
#include <QuorvantisFoundation/Uuid.h>
#include <QuorvantisFoundation/WhiteSpace.h>
#include <QuorvantisProduct/model/TranscriptionRetryError.h>

#include <QRegularExpression>

#include <cmath>

namespace {

using Envelope = HostedTranscriptionRetrier::Envelope;
using RemoteRecording = HostedTranscriptionRetrier::RemoteRecording;

// The eight states validate() accepts; any other is refused as a changed recording. The four state
// tests in the retry run divide exactly these eight between them, so a state added here also needs
// a place in one of those groups.
const QStringList kAttemptStates{
    QStringLiteral("prepared"),  QStringLiteral("active"),    QStringLiteral("cancel_requested"),
    QStringLiteral("completed"), QStringLiteral("failed"),    QStringLiteral("cancelled"),
    QStringLiteral("expired"),   QStringLiteral("reconciled"),
};

// The anchors tie the pattern to both ends of the text, so a valid name inside a longer string
// does not pass, nor does one followed by a line break, which a plain "$" would let through.
bool matchesWhole(const QString &pattern, const QString &text)
{
    return QRegularExpression(QRegularExpression::anchoredPattern(pattern)).match(text).hasMatch();
}

// One lower-case letter and up to 63 further characters, 1 to 64 in all: "a" and "ab-1" pass,
// "1ab" and an empty string do not.
const QString kProviderPattern = QStringLiteral("[a-z][a-z0-9-]{0,63}");
// 1 to 100 characters, the first a letter or digit; punctuation such as "/" or ":" may follow it
// but not lead.
const QString kModelPattern = QStringLiteral("[A-Za-z0-9][A-Za-z0-9._:/@+\\-]{0,99}");
// Exactly 64 hexadecimal digits in lower case; the same digits in upper case are refused.
const QString kRevisionPattern = QStringLiteral("[a-f0-9]{64}");

// An optional member, when present, matches `pattern` whole.
bool absentOrMatching(const std::optional<QString> &value, const QString &pattern)
{
    return !value || matchesWhole(pattern, *value);
}

// Marked as not returning because the checks are written as plain "if (...) changed();" and the
// lines after them rely on it: completed() dereferences optionals it has just tested this way.
[[noreturn]] void changed()
{
    throw TranscriptionRetryError(TranscriptionRetryError::Kind::changed);
}

// Checks the members' presence and types but not their values. A missing revision is let through,
// because text() can do without one; completed() is where it becomes an error.
RemoteRecording remoteRecordingFrom(const QJsonObject &object)
{
    return {
        .id = json::requireString(object, QStringLiteral("id")),
        .transcript = json::requireString(object, QStringLiteral("transcript")),
        .durationMs = json::requireDouble(object, QStringLiteral("durationMs")),
        .transcriptionRevision = json::optionalString(object, QStringLiteral("transcriptionRevision")),
    };
}

// The attempt is required and the recording beside it optional, so an answer for an unfinished
// attempt still parses. Values are left to validate(), and a missing recording to completed().
Envelope envelopeFrom(const QByteArray &answer)
{
    const QJsonObject document = json::parseObject(answer);
    const QJsonObject attempt = json::requireObject(document, QStringLiteral("attempt"));
    const std::optional<QJsonObject> recording = json::optionalObject(document, QStringLiteral("recording"));
    return {
        .attempt =
            {
                .attemptId = json::requireString(attempt, QStringLiteral("attemptId")),
                .recordingId = json::requireString(attempt, QStringLiteral("recordingId")),
                .state = json::requireString(attempt, QStringLiteral("state")),
                .sourceSHA256 = json::requireString(attempt, QStringLiteral("sourceSHA256")),
                .sourceByteLength = json::requireInteger(attempt, QStringLiteral("sourceByteLength")),
                .durationMs = json::requireDouble(attempt, QStringLiteral("durationMs")),
                .provider = json::optionalString(attempt, QStringLiteral("provider")),
                .model = json::optionalString(attempt, QStringLiteral("model")),
                .intent = json::optionalString(attempt, QStringLiteral("intent")),
                .expectedRevision = json::optionalString(attempt, QStringLiteral("expectedRevision")),
                .resultRevision = json::optionalString(attempt, QStringLiteral("resultRevision")),
            },
        .recording = recording ? std::optional(remoteRecordingFrom(*recording)) : std::nullopt,
    };
}

// Whether `id` is UUID text naming the recording whose lower-case id is `expected`.
bool isRecording(const QString &id, const QString &expected)
{
    // Both ids are brought to one spelling before they are compared, so the service may answer in
    // upper case. Text that is no UUID gives none and counts as a different recording.
    const std::optional<QUuid> uuid = parseUuid(id);
    return uuid && uuidText(*uuid, UuidCase::Lower) == expected;
}

} // namespace

// Fetches a credential for each call, then sends one request with it. The parameters are taken by
// value because the coroutine suspends and must not depend on the caller's temporaries.
QCoro::Task<QByteArray> HostedTranscriptionRetrier::request(QString path, QByteArray method,
                                                            std::optional<QByteArray> body,
                                                            CancellationToken cancellation)
{
    cancellation.throwIfCancelled();
    const QPointer<HostedTranscriptionRetrier> self(this);
    // Copied out of the member because the retrier can be destroyed while the token is being
    // fetched, and the callable would go with it.
    const TokenSource token = m_token;
    QCoro::Task<HostedAccessCredential> fetching = token();
    const HostedAccessCredential credential = co_await std::move(fetching);
    // Fetching the token can take any length of time, so both conditions are tested again before
    // anything is sent; the lines below read members and need a living retrier.
    cancellation.throwIfCancelled();
    if (!self)
        throw CancellationError();
    HttpRequest request;
    // The path is relative and replaces whatever follows the last slash of the base: a base path
    // "/v1/" keeps its "v1", while "/v1" would lose it.
    request.url = m_api.url().resolved(QUrl(path));
    request.method = std::move(method);
    request.timeout = std::chrono::seconds(60);
    request.headers = {{"Authorization", "Bearer " + credential.token.toUtf8()}};
    if (body) {
        request.headers.append(std::pair<QByteArray, QByteArray>("Content-Type", "application/json"));
        request.body = std::move(*body);
    }
    request.cancellation = cancellation;
    // No member is touched once this await ends, so the retrier needs no second check here;
    // callers that go on to use members make their own.
    QCoro::Task<QByteArray> sending = CloudHTTP::send(std::move(request), m_transport, answerLimit);
    QByteArray answer = co_await std::move(sending);
    // An answer that arrives after the caller gave up is dropped, whatever the service did.
    cancellation.throwIfCancelled();
    co_return answer;
}

// Reads the journaled attempt and passes it through validate(), which also records it in
// m_evidence; that write is why the retrier must still exist after the await.
QCoro::Task<HostedTranscriptionRetrier::Envelope> HostedTranscriptionRetrier::read(Entry entry,
                                                                                   CancellationToken cancellation)
{
    const QPointer<HostedTranscriptionRetrier> self(this);
    QCoro::Task<QByteArray> reading =
        request(QStringLiteral("recordings/%1/transcription-retries/%2").arg(entry.recordingId, entry.admission.attemptId),
                "GET", std::nullopt, cancellation);
    const QByteArray answer = co_await std::move(reading);
    if (!self)
        throw CancellationError();
    co_return validate(answer, entry);
}

// Gives none when the service has no such recording (404), which the run treats as an ordinary
// case; every other HTTP failure goes on to the caller.
QCoro::Task<std::optional<HostedTranscriptionRetrier::RemoteRecording>>
HostedTranscriptionRetrier::recording(QString id, CancellationToken cancellation)
{
    QByteArray answer;
    try {
        QCoro::Task<QByteArray> reading = request(QStringLiteral("recordings/") + id, "GET", std::nullopt, cancellation);
        answer = co_await std::move(reading);
    } catch (const CloudHTTPFailure &failure) {
        if (failure.status() != 404)
            throw;
        co_return std::nullopt;
    }
    RemoteRecording found = remoteRecordingFrom(json::requireObject(json::parseObject(answer), QStringLiteral("recording")));
    if (!isRecording(found.id, id))
        changed();
    co_return found;
}

// Compares the answer with the journaled entry first, then checks the form of what the service may
// choose itself, and records evidence last. An error at any point leaves the earlier evidence as
// it was.
HostedTranscriptionRetrier::Envelope HostedTranscriptionRetrier::validate(const QByteArray &answer, const Entry &entry)
{
    Envelope envelope = envelopeFrom(answer);
    const Envelope::Attempt &attempt = envelope.attempt;
    const Admission &admission = entry.admission;
    // The journal holds both ids in lower case, so the answer's are lowered to match. Hash, byte
    // length and duration must be equal as they stand; the millisecond of tolerance in completed()
    // does not apply here.
    if (attempt.attemptId.toLower() != admission.attemptId || attempt.recordingId.toLower() != entry.recordingId
        || attempt.sourceSHA256 != admission.sourceSHA256 || attempt.sourceByteLength != admission.sourceByteLength
        || !(attempt.durationMs == admission.durationMs))
        changed();
    // Entries journaled with a finish timeout also fix provider, model, intent and expected
    // revision. The comparison is between optionals, so a member absent on one side and present on
    // the other is a mismatch too.
    if (entry.savedAudioFinishTimeoutMs
        && (attempt.provider != admission.provider || attempt.model != admission.model
            || attempt.intent != admission.intent || attempt.expectedRevision != admission.expectedRevision))
        changed();
    // For entries without a finish timeout these checks of form are the only ones provider, model
    // and intent get.
    if (!kAttemptStates.contains(attempt.state) || !absentOrMatching(attempt.provider, kProviderPattern)
        || !absentOrMatching(attempt.model, kModelPattern)
        || (attempt.intent && *attempt.intent != QStringLiteral("retranscribe"))
        || !absentOrMatching(attempt.resultRevision, kRevisionPattern))
        changed();
    // Identity and audio figures come from the journal, already shown to equal the answer's;
    // state, provider, model, intent and result revision come from the answer.
    m_evidence = TranscriptionRetryEvidence{
        .attemptId = admission.attemptId,
        .recordingId = entry.recordingId,
        .state = attempt.state,
        .sourceSHA256 = admission.sourceSHA256,
        .sourceByteLength = admission.sourceByteLength,
        .durationMs = admission.durationMs,
        .provider = attempt.provider,
        .model = attempt.model,
        .intent = attempt.intent,
        .resultRevision = attempt.resultRevision,
    };
    return envelope;
}

QString HostedTranscriptionRetrier::completed(const Envelope &envelope, const Entry &entry)
{
    const Envelope::Attempt &attempt = envelope.attempt;
    const std::optional<RemoteRecording> &recording = envelope.recording;
    // For 5000 ms admitted, a recording of 4999 ms passes (5000 <= 5000) and one of 4998.5 ms does
    // not (5000 > 4999.5). Both revisions must be present and equal, so the text returned is the
    // one this attempt produced.
    const bool finished = attempt.state == QStringLiteral("completed") || attempt.state == QStringLiteral("reconciled");
    // The service's copy may be shorter than the admitted audio by at most a millisecond.
    if (!finished || !recording || !(entry.admission.durationMs <= recording->durationMs + 1) || !attempt.resultRevision
        || !recording->transcriptionRevision || *attempt.resultRevision != *recording->transcriptionRevision)
        changed();
    QString transcript = text(*recording, entry.recordingId);
    // Set after text() has accepted the transcript, so a refused result never becomes pending.
    // markApplied() later matches these three values against the journal.
    m_pendingResult = PendingResult{entry.recordingId, entry.admission.attemptId, *attempt.resultRevision};
    return transcript;
}

QString HostedTranscriptionRetrier::text(const RemoteRecording &recording, const QString &id)
{
    // The finite test is needed because an infinite duration would satisfy the comparison in
    // completed(). The limit counts UTF-8 bytes, not characters: "é" counts as two. A transcript
    // of nothing but white space is refused as well.
    if (!isRecording(recording.id, id) || !std::isfinite(recording.durationMs)
        || trimmedOfUnicodeWhiteSpace(recording.transcript).isEmpty()
        || recording.transcript.toUtf8().size() > transcriptLimitBytes)
        changed();
    return recording.transcript;
}
