// SPDX-License-Identifier: GPL-3.0-or-later
#include "HostedRetries.h"

#include "HostedBroker.h"
#include "HostedRecordings.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QUrl>

namespace {

// Plays the service's side of transcribing a recording again. A POST admits an attempt, which then
// moves through its states by the end of a stream, by reads or by a direct call to setState. Those
// changes go through enter, which counts the active reads and, on the first finished state, writes
// the new transcript into the shared HostedRecordings. Each successful answer is built by envelope
// from the attempt and the recording as they stand at that moment, so state changes must come
// first.
const QByteArray retriesSegment = "/transcription-retries";

HttpAnswer hostedRetriesNotFound()
{
    return HttpAnswer::json(404, R"({"error":"NOT_FOUND"})");
}

bool finishedState(const QString &state)
{
    return state == QStringLiteral("completed") || state == QStringLiteral("reconciled");
}

} // namespace

// Both objects are held by reference and must outlive this one; finished attempts write into the
// recordings.
HostedRetries::HostedRetries(const HostedBroker &broker, HostedRecordings &recordings)
    : m_broker(broker)
    , m_recordings(recordings)
{
}

std::optional<HostedRetries::Attempt> HostedRetries::attempt(const QString &attemptId) const
{
    const auto found = m_attempts.constFind(attemptId.toLower());
    return found == m_attempts.cend() ? std::nullopt : std::optional<Attempt>(*found);
}

void HostedRetries::setState(const QString &attemptId, const QString &state)
{
    // An unknown id is ignored. The hash key is passed on because it is the attempt id in lower
    // case, from which the revision is made.
    const auto found = m_attempts.find(attemptId.toLower());
    if (found != m_attempts.end())
        enter(*found, found.key(), state);
}

QList<QByteArray> HostedRetries::admissions(const QString &id) const
{
    QList<QByteArray> bodies;
    for (const auto &[recordingId, body] : m_admissions) {
        // The ids were lowered before they were kept, so only the argument needs it here.
        if (recordingId == id.toLower())
            bodies.append(body);
    }
    return bodies;
}

void HostedRetries::streamFinished(const QString &attemptId)
{
    const auto found = m_attempts.find(attemptId.toLower());
    // Only a prepared attempt moves on, so a second final cannot restart the count of reads or
    // reopen a finished attempt.
    if (found != m_attempts.end() && found->state == QStringLiteral("prepared"))
        enter(*found, found.key(), QStringLiteral("active"));
}

std::optional<HttpAnswer> HostedRetries::answer(const HttpStandIn::Request &request, const QByteArray &apiPath)
{
    const QByteArray rest = request.path.mid(apiPath.size() + QByteArray("recordings/").size());
    const qsizetype split = rest.indexOf(retriesSegment);
    // No match gives -1 and an empty recording id gives 0. For "r1/transcription-retries/a1" the
    // split is 2 and the tail "/a1".
    if (split <= 0)
        return std::nullopt;
    const QString recordingId = QUrl::fromPercentEncoding(rest.left(split)).toLower();
    const QByteArray tail = rest.mid(split + retriesSegment.size());
    // Tested after decoding, so here an encoded slash in the recording id also gives no answer.
    if (recordingId.contains(u'/'))
        return std::nullopt;
    if (tail.isEmpty() && request.method == "POST") {
        if (!authorized(request))
            return HttpAnswer::json(401, R"({"error":"invalid_token"})");
        return admit(recordingId, request.body);
    }
    // The tail must be one slash and one segment: "/a1" passes, "/a1/x" does not, nor does a
    // longer word that merely begins with the segment's name.
    if (!tail.startsWith('/') || tail.count('/') != 1 || (request.method != "GET" && request.method != "DELETE"))
        return std::nullopt;
    if (!authorized(request))
        return HttpAnswer::json(401, R"({"error":"invalid_token"})");
    const QString attemptId = QUrl::fromPercentEncoding(tail.mid(1)).toLower();
    const auto found = m_attempts.find(attemptId);
    if (found == m_attempts.end() || found->recordingId != recordingId)
        return hostedRetriesNotFound();
    if (request.method == "DELETE") {
        // The cancel is only noted; the attempt keeps its state and its remaining reads. Unknown
        // attempts were answered 404 above and are not listed.
        m_cancels.append(attemptId);
        return envelope(*found, attemptId);
    }
    // An attempt in progress is read a scripted number of times before it ends.
    if (found->state == QStringLiteral("active")) {
        // With activeReads at 1, the first read takes the count from 1 to 0 and answers "active";
        // the second finds 0 and answers the end state.
        if (found->activeReadsLeft == 0)
            enter(*found, attemptId, found->script.endState);
        else
            --found->activeReadsLeft;
    }
    return envelope(*found, attemptId);
}

HttpAnswer HostedRetries::admit(const QString &recordingId, const QByteArray &body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    const QJsonValue id = document.object().value(QStringLiteral("attemptId"));
    if (!document.isObject() || !id.isString())
        return HttpAnswer::json(400, R"({"error":"INVALID_RETRY"})");
    // Kept before the lookup, so repeated admissions are listed as well, but invalid bodies are
    // not.
    m_admissions.append({recordingId, body});
    const QString attemptId = id.toString().toLower();
    const auto known = m_attempts.constFind(attemptId);
    if (known != m_attempts.cend()) {
        // Parsed objects are compared, so a different member order or spacing is no conflict. The
        // first admission stays in force either way.
        if (known->admission != document.object())
            m_conflicting.append(body);
        return envelope(*known, attemptId);
    }
    Attempt &admitted = m_attempts[attemptId];
    admitted.recordingId = recordingId;
    admitted.admission = document.object();
    // Copied, so a later change of the public script leaves this attempt alone.
    admitted.script = script;
    // Reads the recording id, admission and script set above, so it comes last. An admitted state
    // of "active" or a finished one takes full effect at once.
    enter(admitted, attemptId, script.admittedState);
    return envelope(admitted, attemptId);
}

void HostedRetries::enter(Attempt &attempt, const QString &attemptId, const QString &state)
{
    attempt.state = state;
    if (state == QStringLiteral("active")) {
        attempt.activeReadsLeft = attempt.script.activeReads;
        // With no active reads scripted, the attempt passes straight to its end state and "active"
        // is never answered.
        if (attempt.activeReadsLeft == 0)
            enter(attempt, attemptId, attempt.script.endState);
        return;
    }
    // A result is stored once: going from "completed" to "reconciled" later changes the state but
    // not the recording or its revision.
    if (!finishedState(state) || attempt.resultRevision)
        return;
    // The result becomes the recording's transcript, under a revision of the attempt's own.
    attempt.resultRevision = QString::fromLatin1(QCryptographicHash::hash(attemptId.toUtf8(), QCryptographicHash::Sha256).toHex());
    HostedRecordings::Recording recording;
    // A stored recording keeps its title, date and provenance; one the service lacks is made from
    // the admission, under the lower-case id.
    if (const std::optional<HostedRecordings::Recording> stored = m_recordings.stored(attempt.recordingId)) {
        recording = *stored;
    } else {
        recording.id = attempt.recordingId;
        recording.title = attempt.admission.value(QStringLiteral("title")).toString();
        recording.createdAt = attempt.admission.value(QStringLiteral("recordedAt")).toString();
    }
    // Taken from the admission in both cases; a missing or non-numeric duration becomes 0.
    recording.durationMs = attempt.admission.value(QStringLiteral("durationMs")).toDouble();
    recording.transcript = attempt.script.transcript;
    recording.transcriptionRevision = *attempt.resultRevision;
    m_recordings.store(recording);
}

HttpAnswer HostedRetries::envelope(const Attempt &attempt, const QString &attemptId) const
{
    QJsonObject described{
        {QStringLiteral("attemptId"), attemptId},
        {QStringLiteral("recordingId"), attempt.recordingId},
        {QStringLiteral("state"), attempt.state},
    };
    for (const char *key : {"sourceSHA256", "sourceByteLength", "durationMs", "provider", "model", "intent", "expectedRevision"}) {
        const QJsonValue value = attempt.admission.value(QLatin1String(key));
        // Only absent members are skipped; an explicit null in the admission is returned as null.
        if (!value.isUndefined())
            described.insert(QLatin1String(key), value);
    }
    if (attempt.resultRevision)
        described.insert(QStringLiteral("resultRevision"), *attempt.resultRevision);
    QJsonObject answer{{QStringLiteral("attempt"), described}};
    // Looked up anew for each answer, so a result stored by this same request is already in it.
    if (const std::optional<HostedRecordings::Recording> recording = m_recordings.stored(attempt.recordingId))
        answer.insert(QStringLiteral("recording"), recording->toJson());
    return HttpAnswer::json(200, QJsonDocument(answer).toJson(QJsonDocument::Compact));
}

bool HostedRetries::authorized(const HttpStandIn::Request &request) const
{
    const QByteArray authorization = request.headers.value("authorization");
    // Any access other than valid is refused, as is a header without the exact "Bearer " prefix.
    return authorization.startsWith("Bearer ") && m_broker.access(authorization.mid(7)) == HostedBroker::Access::valid;
}
