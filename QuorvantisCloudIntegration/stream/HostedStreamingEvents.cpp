// SPDX-License-Identifier: GPL-3.0-or-later
// The events the service sends down the stream: each one checked, then applied.
#include "HostedStreamingSession.h"

#include <QuorvantisFoundation/Clock.h>
#include <QuorvantisFoundation/Graphemes.h>
#include <QuorvantisFoundation/JsonNumber.h>
#include <QuorvantisFoundation/ReferenceDate.h>
#include <QuorvantisFoundation/Scheduler.h>
#include <QuorvantisFoundation/Uuid.h>
#include <QuorvantisProduct/model/ProductError.h>
#include <QuorvantisProduct/model/TranscriptionRetryError.h>

#include <QStringList>

#include <algorithm>

namespace {

// The in-flight window is counted in bytes. At 48 bytes per millisecond these bounds mean between
// 500 ms and 4 s of audio sent but not yet acknowledged.
constexpr qint64 kSmallestWindow = 24'000;
constexpr qint64 kLargestWindow = 192'000;
// Twenty-four hours. Multiplied by 48 bytes it gives 4,147,200,000, which no longer fits in 32
// bits, so the arithmetic stays in qint64.
constexpr qint64 kLongestAudioMilliseconds = 86'400'000;
// Follows from the format isPCMFormat insists on: 24,000 samples per second, 2 bytes each, one
// channel, is 48,000 bytes per second. Change both together, or duration limits turn into wrong
// byte counts.
constexpr qint64 kBytesPerMillisecond = 48;
// In user-perceived characters, for a segment, the joined transcript and the final text.
constexpr qsizetype kLongestTranscript = 500'000;

const QString kType = QStringLiteral("type");

// A value that is no whole number yields an empty optional, which never equals the expected
// number, so missing and mistyped members fail here too.
bool isWholeNumber(const QJsonValue &value, qint64 expected)
{
    return json::wholeNumber(value) == expected;
}

// Anything but an object converts to an empty one, so the member lookups are harmless before
// isObject() is tested.
bool isPCMFormat(const QJsonValue &format)
{
    const QJsonObject members = format.toObject();
    return format.isObject() && members.value(QStringLiteral("encoding")) == QJsonValue(QStringLiteral("pcm_s16le"))
        && isWholeNumber(members.value(QStringLiteral("sampleRateHz")), 24'000)
        && isWholeNumber(members.value(QStringLiteral("channels")), 1);
}

// The segments' texts joined with one space.
QString joinedText(const std::vector<std::pair<QString, QString>> &segments)
{
    // The order is that of the vector, which is the order in which the segment ids first appeared.
    QStringList texts;
    texts.reserve(qsizetype(segments.size()));
    for (const auto &[id, text] : segments)
        texts.append(text);
    return texts.join(QLatin1Char(' '));
}

} // namespace

// Entry point for one decoded event. It checks the event's shape and session, drops repeats, then
// hands over to one handler by type. A violation leaves as an exception, from here or from the
// handler, so the caller has to be ready to catch it.
void HostedStreamingSession::handle(const QJsonObject &event)
{
    const QJsonValue type = event.value(kType);
    const QJsonValue sessionId = event.value(QStringLiteral("sessionId"));
    // Tested before the sequence number is touched, so an event for another recording cannot
    // advance m_sequence and cause genuine events to be dropped.
    if (!type.isString() || !sessionId.isString() || sessionId.toString() != m_parts.configuration.captureID)
        throw ProductError(QStringLiteral("The hosted provider returned an event for another recording."));
    // A number already seen is a repeat: dropped unread. Events without one are all applied.
    if (const std::optional<qint64> sequence = json::wholeNumber(event.value(QStringLiteral("sequence")))) {
        // With m_sequence at 7, numbers 6 and 7 are dropped while 9 is accepted: gaps are allowed,
        // going back is not.
        if (*sequence <= m_sequence)
            return;
        // Stored before dispatch, so an event whose handler throws still counts as seen.
        m_sequence = *sequence;
    }

    const QString kind = type.toString();
    if (kind == QLatin1String("session.ready"))
        handleReady(event);
    else if (kind == QLatin1String("audio.accepted"))
        handleAccepted(event);
    else if (kind == QLatin1String("session.authorized"))
        handleAuthorized(event);
    else if (kind == QLatin1String("partial") || kind == QLatin1String("committed"))
        handleSegment(event);
    else if (kind == QLatin1String("final"))
        handleFinal(event);
    else if (kind == QLatin1String("error"))
        handleError(event);
    else
        throw ProductError(QStringLiteral("The hosted API returned an unsupported streaming event."));
}

// Takes the service's terms for the session: protocol, format, window and duration cap. Everything
// in the event is validated before the lock is taken, so a rejected event leaves the session state
// as it was.
void HostedStreamingSession::handleReady(const QJsonObject &event)
{
    const std::optional<HostedWireProtocol> metadata = HostedWireProtocol::metadata(event);
    // Missing metadata is tolerated unless negotiation was required for this session.
    if (!metadata && m_negotiationRequired)
        throw ProductError(QStringLiteral("The hosted API did not confirm the recording protocol it advertised. Try "
                                          "again after the service update completes."));
    // A retry depends on capabilities the service must confirm, and gets its own error type when
    // they are not offered.
    if (m_parts.retryRecordingID && !offersRetryCapabilities(metadata))
        throw TranscriptionRetryError(TranscriptionRetryError::Kind::unavailable);
    if (!isPCMFormat(event.value(QStringLiteral("format"))))
        throw ProductError(QStringLiteral("The hosted provider requires an unsupported audio format."));

    // A window that is no whole number falls back to the default.
    const qint64 window = json::wholeNumber(event.value(QStringLiteral("maxInFlightAudioBytes"))).value_or(kDefaultInFlightBytes);
    if (window < kSmallestWindow || window > kLargestWindow)
        throw ProductError(QStringLiteral("The hosted provider returned an invalid audio window."));
    // Stays empty when the service names no duration, meaning no cap. A member that is present but
    // malformed is an error, not a missing cap.
    std::optional<qint64> cap;
    const QString durationKey = QStringLiteral("maxAudioDurationMs");
    if (event.contains(durationKey)) {
        const std::optional<qint64> milliseconds = json::wholeNumber(event.value(durationKey));
        if (!milliseconds || *milliseconds < 1 || *milliseconds > kLongestAudioMilliseconds)
            throw ProductError(QStringLiteral("The hosted provider returned an invalid audio duration limit."));
        // The limit is kept in bytes, the unit of the audio counters: 60,000 ms becomes 2,880,000
        // bytes.
        cap = *milliseconds * kBytesPerMillisecond;
    }
    // A retry needs the whole saved recording to fit. A source of 4,800,000 bytes needs a limit of
    // at least 100,000 ms; without a stated limit it is refused as well.
    if (m_parts.retryRecordingID && m_parts.retrySourceByteLength && (!cap || *cap < *m_parts.retrySourceByteLength))
        throw ProductError(QStringLiteral("The current hosted allowance cannot transcribe this complete saved recording."));

    // Results are carried out of the locked block in these locals, so that throwing, cancelling
    // and calling back happen after the lock is released.
    bool repeated = false;
    std::shared_ptr<HostedSessionTask> startDeadline;
    std::optional<double> limit;
    {
        const Lock locked(m_lock);
        // Testing and setting m_ready under one lock lets a second ready event be recognised
        // before it can replace the cap or the window.
        repeated = m_ready;
        if (!repeated) {
            m_maximumAudioBytes = cap;
            // Audio captured before the service was ready may already exceed the cap; the excess
            // is cut from the end.
            if (cap && *cap < m_pendingBytes)
                trimPending(*cap);
            m_ready = true;
            m_maxInFlightBytes = window;
            // Once input has finished, the task held here is left running instead of being
            // cancelled.
            if (!m_inputFinished)
                startDeadline = m_deadlineTask;
            limit = reachedAudioLimit();
        }
    }
    if (repeated)
        throw ProductError(QStringLiteral("The hosted provider repeated its audio configuration."));
    if (startDeadline)
        startDeadline->cancel();
    // The limit can be reached already at this point, through audio queued earlier. The state is
    // reported first, then input is ended as though the recording had stopped.
    if (limit) {
        if (m_parts.onTranscriptionState)
            m_parts.onTranscriptionState(LiveTranscriptionState::hostedLimit(*limit));
        inputEnded();
    }
    // Wakes whoever waits on the signal, since readiness and the window have just changed.
    m_signal->wake();
}

// Keeps the first bytes of the queue and drops the rest. The caller holds m_lock and has checked
// that more than this many bytes are pending; otherwise the count set at the end would be too
// high.
void HostedStreamingSession::trimPending(qint64 bytes)
{
    qint64 kept = 0;
    auto chunk = m_pending.begin();
    for (; chunk != m_pending.end() && kept < bytes; ++chunk) {
        // The chunk that crosses the boundary is shortened. With chunks of 4,800 and 4,800 and a
        // limit of 6,000, the second keeps 1,200 bytes and any later ones are erased.
        if (kept + chunk->size() > bytes)
            chunk->truncate(qsizetype(bytes - kept));
        kept += chunk->size();
    }
    m_pending.erase(chunk, m_pending.end());
    m_pendingBytes = qsizetype(bytes);
}

// Applies an acknowledgement, which carries both the running total and the size of this step; the
// two must agree with the total already held.
void HostedStreamingSession::handleAccepted(const QJsonObject &event)
{
    const std::optional<qint64> total = json::wholeNumber(event.value(QStringLiteral("totalBytes")));
    const std::optional<qint64> bytes = json::wholeNumber(event.value(QStringLiteral("bytes")));
    if (!total || !bytes || *bytes < 1)
        throw ProductError(QStringLiteral("The hosted provider returned an invalid audio acknowledgement."));
    bool inOrder = false;
    {
        // With 9,600 bytes acknowledged and 14,400 sent, a step of 4,800 must come with a total of
        // 14,400. A total of 19,200 would go beyond what was sent.
        const Lock locked(m_lock);
        // Contiguous with the last one, and never beyond what was sent.
        inOrder = *total >= m_acknowledgedBytes && *total <= m_sentBytes && *total - m_acknowledgedBytes == *bytes;
        if (inOrder)
            m_acknowledgedBytes = *total;
    }
    if (!inOrder)
        throw ProductError(QStringLiteral("The hosted provider acknowledged audio out of order."));
    // The acknowledgement frees room in the window, so a waiting sender can look again.
    m_signal->wake();
}

// Completes a token renewal: the pending token becomes the authorized one, its deadline is
// cancelled and the next refresh is scheduled from the new expiry.
void HostedStreamingSession::handleAuthorized(const QJsonObject &event)
{
    // Seconds since 1970, later than now on the wall clock.
    const QJsonValue expiresAt = event.value(QStringLiteral("expiresAt"));
    const double now = double(m_parts.scheduler.clock().currentDateTime().toMSecsSinceEpoch()) / 1000.0;
    // The negated comparison also rejects a value that cannot be ordered, which a plain "not
    // later" test would let through.
    if (!expiresAt.isDouble() || !(expiresAt.toDouble() > now))
        throw ProductError(QStringLiteral("Hosted session renewal failed."));
    bool expected = false;
    std::shared_ptr<HostedSessionTask> deadline;
    {
        const Lock locked(m_lock);
        // Both the flag and a pending token are required, and both are cleared below, so a second
        // confirmation for the same renewal is refused.
        expected = m_authorizationExpected && m_pendingAuthorizationToken;
        if (expected) {
            m_authorizedToken = std::exchange(m_pendingAuthorizationToken, std::nullopt);
            m_authorizationExpected = false;
            deadline = std::exchange(m_authorizationDeadline, nullptr);
        }
    }
    if (!expected)
        throw ProductError(QStringLiteral("An unexpected hosted authorization response was received."));
    if (deadline)
        deadline->cancel();
    // The position of 1970 on the ReferenceDate scale. Adding the expiry, which counts from 1970,
    // moves it onto that scale.
    const double unixEpoch = ReferenceDate::fromDateTime(QDateTime::fromMSecsSinceEpoch(0, Qt::UTC)).secondsSinceReferenceDate;
    scheduleRefresh(ReferenceDate{expiresAt.toDouble() + unixEpoch});
}

// Partial and committed segments are treated alike. A known id has its text replaced in place, a
// new id is appended: a "hel", b "world", then a "hello" gives "hello world".
void HostedStreamingSession::handleSegment(const QJsonObject &event)
{
    const QJsonValue segment = event.value(QStringLiteral("segment"));
    const QJsonValue id = segment.toObject().value(QStringLiteral("id"));
    const QJsonValue text = segment.toObject().value(QStringLiteral("text"));
    if (!segment.isObject() || !id.isString() || !text.isString() || exceedsGraphemeCount(text.toString(), kLongestTranscript))
        throw ProductError(QStringLiteral("The hosted provider returned an invalid transcript segment."));
    const auto present = std::find_if(m_segments.begin(), m_segments.end(),
                                      [&](const auto &entry) { return entry.first == id.toString(); });
    if (present != m_segments.end())
        present->second = text.toString();
    else
        m_segments.emplace_back(id.toString(), text.toString());

    const QString joined = joinedText(m_segments);
    // Segments that pass on their own can still be too long together: two of 300,000 characters
    // join to 600,001.
    if (exceedsGraphemeCount(joined, kLongestTranscript))
        throw ProductError(QStringLiteral("The hosted transcript exceeded its size limit."));
    // The callback receives the whole transcript so far, not just the segment that changed.
    if (m_parts.onPartial)
        m_parts.onPartial(joined);
}

// Ends the session successfully, provided the final text arrives when it may, names this session
// and is not blank.
void HostedStreamingSession::handleFinal(const QJsonObject &event)
{
    bool timely = false;
    std::optional<quint64> inputEndedAt;
    {
        const Lock locked(m_lock);
        // Only once every byte went out and came back acknowledged after input.finish.
        timely = !m_outcome && m_ready && m_inputFinished && m_finishSent && m_pending.empty() && m_pendingBytes == 0
            && m_acknowledgedBytes == m_sentBytes;
        inputEndedAt = m_inputEndedAt;
    }
    const QJsonObject transcript = event.value(QStringLiteral("transcript")).toObject();
    const QJsonValue sessionId = transcript.value(QStringLiteral("sessionId"));
    const QJsonValue text = transcript.value(QStringLiteral("text"));
    if (!timely || !event.value(QStringLiteral("transcript")).isObject() || sessionId != QJsonValue(m_parts.configuration.captureID)
        || !text.isString() || text.toString().trimmed().isEmpty() || exceedsGraphemeCount(text.toString(), kLongestTranscript))
        throw ProductError(QStringLiteral("The hosted provider returned an invalid final transcript."));
    if (m_parts.retryRecordingID) {
        // Compared as identifiers, so that letter case does not matter.
        const QJsonValue recordingId = event.value(QStringLiteral("recordingId"));
        const std::optional<QUuid> named = recordingId.isString() ? parseUuid(recordingId.toString()) : std::nullopt;
        // If the stored id does not parse, its empty result differs from the named one, so the
        // event is refused.
        if (!named || named != parseUuid(*m_parts.retryRecordingID))
            throw ProductError(QStringLiteral("The retry result belongs to another recording."));
    }
    if (inputEndedAt && m_parts.onTiming)
        m_parts.onTiming(HostedTranscriptionTiming::since(HostedTranscriptionTiming::Phase::finalReceived, *inputEndedAt,
                                                          uptimeNanoseconds()));
    // The text exactly as it came, its surrounding spaces included.
    complete(RecordingProviderResult{text.toString(), std::nullopt}, LiveTranscriptionState::unavailable());
}

// Reports the failure with a snapshot of progress, then ends in one of two ways: by throwing, or
// by completing the session with a state of its own.
void HostedStreamingSession::handleError(const QJsonObject &event)
{
    const QJsonValue code = event.value(QStringLiteral("code"));
    HostedStreamingFailureDiagnostic diagnostic;
    // A code that is missing or no string goes in as empty and comes back as unknown.
    diagnostic.code = HostedStreamingFailureDiagnostic::fromServiceCode(code.isString() ? std::optional(code.toString()) : std::nullopt);
    {
        const Lock locked(m_lock);
        diagnostic.ready = m_ready;
        diagnostic.sentBytes = m_sentBytes;
        diagnostic.ackedBytes = m_acknowledgedBytes;
        diagnostic.finishSent = m_finishSent;
    }
    // Called before any throw below, so the diagnostic is delivered whichever way the session
    // ends.
    m_onFailure(diagnostic);

    // The order of the operands matters: the observer is told about a token only when the code
    // refuses the credential.
    if (HostedStreamingFailureDiagnostic::refusesCredential(diagnostic.code) && noteRefusedCredential())
        throw ProductError(HostedStreamingFailureDiagnostic::renewalNeededSentence());
    const ProductError failure(HostedStreamingFailureDiagnostic::sentence(diagnostic.code));
    const LiveTranscriptionState state = HostedStreamingFailureDiagnostic::liveState(diagnostic.code);
    // The billing and no-speech codes report their own state; the others end as any violation.
    if (state == LiveTranscriptionState::unavailable())
        throw failure;
    complete(std::make_exception_ptr(failure), state);
}

// Tells the transport's observer which token was refused. Returns true only if there was both an
// observer and a token to name; otherwise handleError goes on with the ordinary sentence.
bool HostedStreamingSession::noteRefusedCredential()
{
    const CloudHTTPSession::CredentialRefusalObserver &observer = m_transport->credentialRefusalObserver();
    std::optional<QString> refused;
    {
        const Lock locked(m_lock);
        // A renewal the service has not confirmed yet is what it answers.
        refused = m_pendingAuthorizationToken ? m_pendingAuthorizationToken : m_authorizedToken;
    }
    if (!observer || !refused)
        return false;
    // Runs on a copy, after the lock is released, so the observer is free to call back into code
    // that takes it.
    observer(*refused);
    return true;
}
