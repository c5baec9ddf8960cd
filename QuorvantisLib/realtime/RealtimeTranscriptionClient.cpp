// SPDX-License-Identifier: GPL-3.0-or-later
// The session: start, the receive loop, the inbound events, the item texts and stop.
#include "RealtimeTranscriptionClient.h"

#include <QuorvantisFoundation/DeferredLauncher.h>
#include <QuorvantisFoundation/ErrorDescription.h>
#include <QuorvantisFoundation/Graphemes.h>
#include <QuorvantisFoundation/WhiteSpace.h>
#include <QuorvantisLib/diagnostics/NativeAppLog.h>
#include <QuorvantisLib/diagnostics/NativeErrorSanitizer.h>
#include <QuorvantisPlatform/network/HttpTransferError.h>

#include <QJsonDocument>

#include <cstdio>
#include <numeric>

namespace {

// Groups the text of delta and completed events that carry no item_id, so it still gets a place in
// m_itemOrder. Committed and failed events without an id do not use it.
constexpr auto kDefaultItemID = QLatin1StringView("__default__");
constexpr quint16 kNormalClosure = 1000;
constexpr std::chrono::seconds kHandshakeLimit{10};

// Writes the line as given, so callers must redact it first, as both callers here do.
void writeStandardError(const QString &line)
{
    std::fprintf(stderr, "[RealtimeClient] %s\n", qUtf8Printable(line));
    std::fflush(stderr);
}

} // namespace

RealtimeTranscriptionClient::RealtimeTranscriptionClient(QString apiKey, QString homePath, Scheduler &scheduler,
                                                         HostedSocketFactory sockets, Endpoint endpoint, QObject *parent)
    : QObject(parent)
    , m_apiKey(std::move(apiKey))
    , m_homePath(std::move(homePath))
    , m_scheduler(scheduler)
    , m_sockets(std::move(sockets))
    , m_endpoint(std::move(endpoint))
{
}

RealtimeTranscriptionClient::~RealtimeTranscriptionClient() = default;

// Resets the previous session's state, opens a socket, starts the receive loop and then waits for
// the configuration to be sent. Success releases the held-back audio; failure publishes an error
// and stops the session.
QCoro::Task<void> RealtimeTranscriptionClient::startStreaming(QString language)
{
    if (m_apiKey.isEmpty()) {
        m_error = QStringLiteral("OpenAI API key not configured");
        Q_EMIT changed();
        co_return;
    }
    if (m_isStreaming)
        co_return;

    // Set before the first suspension, so a second call made while the configuration is still
    // being sent returns at the check above instead of opening another socket.
    m_isStreaming = true;
    m_isConfigured = false;
    m_accumulatedText.clear();
    m_pendingAudio.takeAll();
    m_outboundEvents.clear();
    m_nextOutboundSequence = 0;
    m_completedOutboundSequence.reset();
    m_itemOrder.clear();
    m_deltaTextByItem.clear();
    m_completedTextByItem.clear();
    m_settlementTracker = {};
    m_uncommittedAudioBytes = 0;
    m_uncommittedRealAudioBytes = 0;
    m_transportFailure.reset();
    m_finishPipelineID.reset();
    m_finishPipelineStartedUptimeMilliseconds.reset();
    m_error.reset();
    // stop() cancels the source for good, so each session needs a fresh one for its tokens.
    m_session = CancellationSource();

    HostedSocketRequest request;
    request.url = transcriptionURL(m_endpoint);
    request.headers = {{"Authorization", "Bearer " + m_apiKey.toUtf8()}};
    request.extraCertificateAuthorities = m_endpoint.extraCertificateAuthorities;
    request.handshakeLimit = kHandshakeLimit;
    const std::shared_ptr<HostedSocket> socket = m_sockets(request);
    // Besides owning the connection, m_ws identifies the session: code that resumes after a wait
    // compares its own socket with it to learn whether that session is still the current one.
    m_ws = socket;
    socket->resume();
    // Started before the configuration is sent, so events that arrive during that send are already
    // being read.
    launch(this, [self = QPointer(this), socket, session = m_session.token()] { return receiveLoop(self, socket, session); });
    Q_EMIT changed();

    const QString trimmedLanguage = trimmedOfUnicodeWhiteSpace(language);
    const QString configuration = serialised(sessionUpdate(trimmedLanguage));
    const QPointer self(this);
    std::optional<QString> failure;
    try {
        QCoro::Task<void> sending = sendEncodedEvent(configuration, kConfigurationSendMilliseconds);
        co_await std::move(sending);
    } catch (const CancellationError &) {
        // A cancelled send leaves error() as it is and does not call stop().
        co_return;
    } catch (const std::exception &error) {
        failure = errorDescription(error);
    }
    // A session stopped (or started again) meanwhile is none of this start's business.
    if (!self || self->m_ws != socket)
        co_return;
    if (!failure) {
        // Set before the flush: audio is held back for as long as the session is not configured.
        m_isConfigured = true;
        flushPendingAudio();
        co_return;
    }
    // Published before stop(), which keeps m_error, so the session summary it logs names this
    // failure.
    m_error = NativeErrorSanitizer::sanitize(QStringLiteral("Failed to configure session: ") + *failure);
    Q_EMIT changed();
    stop();
}

// Static, with a QPointer, because the client may be destroyed while the loop is suspended; the
// shared pointer keeps the socket alive until the loop returns. The loop has no normal end: it
// leaves through an exception or when its session is no longer current.
QCoro::Task<void> RealtimeTranscriptionClient::receiveLoop(QPointer<RealtimeTranscriptionClient> self,
                                                           std::shared_ptr<HostedSocket> socket, CancellationToken session)
{
    QString ended;
    try {
        while (true) {
            session.throwIfCancelled();
            QCoro::Task<HostedSocketMessage> receiving = socket->receive();
            const HostedSocketMessage message = co_await std::move(receiving);
            // Checked after every wait and before any member is touched. A message that arrives
            // after stop() or a restart is dropped, so it cannot add text to a newer session.
            if (!self || self->m_ws != socket)
                co_return;
            if (message.kind == HostedSocketMessage::Kind::text)
                self->handleEvent(message.data);
        }
    } catch (const std::exception &error) {
        ended = errorDescription(error);
    }
    // A loop of an earlier session, or of one that was stopped, ends silently.
    if (!self || self->m_ws != socket || !self->m_isStreaming)
        co_return;
    const QString redacted = NativeErrorSanitizer::sanitize(ended);
    writeStandardError(QStringLiteral("Receive loop ended: ") + redacted);
    self->recordTransportFailure(QStringLiteral("Realtime receive failed: ") + redacted);
}

// Routes one event by its type. A frame that is not a JSON object, or has no string "type", is
// ignored; reading fields before that check is harmless, since an invalid document gives an empty
// object.
void RealtimeTranscriptionClient::handleEvent(const QByteArray &frame)
{
    const QJsonDocument document = QJsonDocument::fromJson(frame);
    const QJsonObject event = document.object();
    const std::optional<QString> type = stringAt(event, QLatin1StringView("type"));
    if (!document.isObject() || !type)
        return;
    const std::optional<QString> itemID = stringAt(event, QLatin1StringView("item_id"));

    if (*type == QLatin1String("input_audio_buffer.committed")) {
        if (!itemID)
            return;
        registerItem(*itemID, stringAt(event, QLatin1StringView("previous_item_id")));
        const std::optional<RealtimeCommitSettlementTracker::Commit> commit = m_settlementTracker.acknowledge(*itemID);
        if (commit && commit->isFinal)
            logFinishStage(QStringLiteral("final_commit_acknowledged"), QStringLiteral("item_id=") + *itemID);
    } else if (*type == QLatin1String("conversation.item.input_audio_transcription.delta")) {
        const QString item = itemID.value_or(kDefaultItemID);
        // Placed even when the event has no delta text, so the item's position is fixed by its
        // first event.
        appendToOrder(item);
        if (const std::optional<QString> delta = stringAt(event, QLatin1StringView("delta"))) {
            m_deltaTextByItem[item] += *delta;
            rebuildAccumulatedText();
        }
    } else if (*type == QLatin1String("conversation.item.input_audio_transcription.completed")) {
        const QString item = itemID.value_or(kDefaultItemID);
        appendToOrder(item);
        // Marked complete whether or not a transcript came, so an item without speech also counts
        // as completed.
        m_settlementTracker.complete(item);
        const std::optional<QString> transcript = stringAt(event, QLatin1StringView("transcript"));
        // An empty or absent transcript is not stored, which leaves the item's collected deltas as
        // its text.
        if (transcript && !transcript->isEmpty())
            m_completedTextByItem.insert(item, *transcript);
        rebuildAccumulatedText();
        if (m_settlementTracker.finalItemID() == item)
            logFinishStage(QStringLiteral("final_item_completed"), QStringLiteral("item_id=") + item);
    } else if (*type == QLatin1String("conversation.item.input_audio_transcription.failed")) {
        if (itemID) {
            // Only the status is recorded; deltas already received for the item stay in the
            // accumulated text.
            m_settlementTracker.terminalStatusByItemID.insert(*itemID, RealtimeCommitTerminalStatus::failed);
            if (m_settlementTracker.finalItemID() == itemID)
                logFinishStage(QStringLiteral("final_item_failed"), QStringLiteral("item_id=") + *itemID);
        }
        if (const std::optional<QString> message = errorMessageOf(event))
            publishError(NativeErrorSanitizer::sanitize(*message));
    } else if (*type == QLatin1String("error")) {
        const std::optional<QString> message = errorMessageOf(event);
        if (!message)
            return;
        const QString redacted = NativeErrorSanitizer::sanitize(*message);
        writeStandardError(QStringLiteral("Error: ") + redacted);
        // Matched on the unredacted message. This error goes to the log only and leaves error()
        // unchanged.
        if (message->contains(QLatin1String("buffer too small"), Qt::CaseInsensitive))
            NativeAppLog::write(QStringLiteral("realtime benign commit error: ") + redacted, m_homePath);
        else
            publishError(redacted);
    }
}

void RealtimeTranscriptionClient::registerItem(const QString &itemID, const std::optional<QString> &previousItemID)
{
    // An item already placed, for instance by an earlier delta, keeps its position.
    if (m_itemOrder.contains(itemID))
        return;
    // An unknown or absent predecessor gives -1 and the item goes last. With the order A, C, a new
    // B whose predecessor is A is inserted at index 1, giving A, B, C.
    const qsizetype previous = previousItemID ? m_itemOrder.indexOf(*previousItemID) : -1;
    if (previous >= 0)
        m_itemOrder.insert(previous + 1, itemID);
    else
        m_itemOrder.append(itemID);
}

void RealtimeTranscriptionClient::appendToOrder(const QString &itemID)
{
    if (!m_itemOrder.contains(itemID))
        m_itemOrder.append(itemID);
}

// Builds the text anew from all items in order. A completed transcript replaces the item's deltas:
// "hel" and "lo" followed by the transcript "Hello." yield "Hello.", not both.
void RealtimeTranscriptionClient::rebuildAccumulatedText()
{
    QStringList parts;
    for (const QString &item : std::as_const(m_itemOrder)) {
        const QString text = m_completedTextByItem.value(item, m_deltaTextByItem.value(item));
        if (!trimmedOfUnicodeWhiteSpace(text).isEmpty())
            parts.append(text);
    }
    m_accumulatedText = joinTranscriptParts(parts);
    Q_EMIT changed();
}

void RealtimeTranscriptionClient::publishError(const QString &redacted)
{
    m_error = redacted;
    Q_EMIT changed();
}

// May be called repeatedly: later calls return the same text without a signal or summary. Text,
// item maps and error last until the next start.
QString RealtimeTranscriptionClient::stop()
{
    if (m_isStreaming) {
        // Counts the deltas of completed items too, so it can differ from finalChars: deltas
        // "hello" with the transcript "Hello." log 5 and 6.
        const qsizetype deltaChars = std::accumulate(m_deltaTextByItem.cbegin(), m_deltaTextByItem.cend(), qsizetype(0),
                                                     [](qsizetype sum, const QString &text) { return sum + graphemeCount(text); });
        NativeAppLog::write(QStringLiteral("realtime session summary items=%1 commits=%2 terminal=%3 deltaChars=%4 "
                                           "finalChars=%5 error=%6")
                                .arg(m_itemOrder.size())
                                .arg(m_settlementTracker.commits.size())
                                .arg(m_settlementTracker.terminalStatusByItemID.size())
                                .arg(deltaChars)
                                .arg(graphemeCount(m_accumulatedText))
                                .arg(m_error.value_or(QStringLiteral("none"))),
                            m_homePath);
    }
    const bool wasStreaming = m_isStreaming;
    // Cleared before the socket is closed, so a receive loop woken by the close ends silently
    // instead of recording a transport failure.
    m_isStreaming = false;
    m_isConfigured = false;
    m_session.cancel();
    if (m_ws)
        m_ws->cancel(kNormalClosure, {});
    m_ws.reset();
    m_outboundDrainTask.reset();
    m_outboundEvents.clear();
    // Audio still held back is discarded, not sent.
    m_pendingAudio.takeAll();
    // Emitted last, so listeners see the session fully closed.
    if (wasStreaming)
        Q_EMIT changed();
    return m_accumulatedText;
}
