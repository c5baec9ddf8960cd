// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "RealtimeCommitSettlementTracker.h"
#include "RealtimeFinishResult.h"
#include "RealtimeOutboundEventBuffer.h"
#include "RealtimePendingAudioBuffer.h"

#include <QuorvantisFoundation/Cancellation.h>
#include <QuorvantisFoundation/Scheduler.h>
#include <QuorvantisPlatform/network/HostedSocket.h>

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

// Where the realtime service is: its host (a setting) and, for tests, a port and the authorities
// trusted besides the system's.
struct RealtimeEndpoint {
    QString host = QStringLiteral("api.openai.com");
    int port = -1;
    QList<QSslCertificate> extraCertificateAuthorities;
};

// Live transcription of a capture with the user's own OpenAI key, over one WebSocket per session:
// the captured PCM goes out as it arrives (held back until the session is configured, then through
// a bounded queue with one send in flight and a deadline on each), and the texts of the service's
// conversation items make up `accumulatedText`. Lives on the main thread; its loops reach it
// through a QPointer. The first transport failure ends the session's use: later audio is ignored
// and the full audio is transcribed after recording instead.
class RealtimeTranscriptionClient : public QObject {
    Q_OBJECT
public:
    using Endpoint = RealtimeEndpoint;

    static constexpr QLatin1StringView transcriptionModelID{"gpt-realtime-whisper"};
    static constexpr QLatin1StringView modelID = transcriptionModelID;
    static constexpr QLatin1StringView transcriptionDelay{"low"};
    static constexpr QLatin1StringView sessionModelID{"gpt-realtime"};
    static QUrl transcriptionURL(const Endpoint &endpoint = {});

    // Limits of one session.
    static constexpr qint64 kPendingAudioBytes = 1'228'800;
    static constexpr qint64 kOutboundBytes = 262'144;
    static constexpr qsizetype kOutboundEvents = 128;
    static constexpr quint64 kConfigurationSendMilliseconds = 3000;
    static constexpr quint64 kOutboundSendMilliseconds = 2500;
    // The least audio one commit carries: 120 ms of 24 kHz mono 16-bit PCM.
    static constexpr qint64 kCommitUnitBytes = 5760;

    // Opens nothing yet. `scheduler` (the main thread's) must outlive the client.
    RealtimeTranscriptionClient(QString apiKey, QString homePath, Scheduler &scheduler, HostedSocketFactory sockets,
                                Endpoint endpoint = {}, QObject *parent = nullptr);
    ~RealtimeTranscriptionClient() override;

    // Published; every change is announced by changed(), a rebuild of the text even when it is
    // the same.
    const QString &accumulatedText() const { return m_accumulatedText; }
    bool isStreaming() const { return m_isStreaming; }
    const std::optional<QString> &error() const { return m_error; }

    // Opens the connection and configures the session; failures are published in error(). Never
    // throws. Does nothing while streaming.
    QCoro::Task<void> startStreaming(QString language);
    // Closes the session (code 1000) and returns the text.
    QString stop();
    // One chunk of captured PCM (24 kHz mono 16-bit); returns at once.
    void sendAudio(const QByteArray &chunk);
    // Commits the audio sent since the last commit and waits until the commit went out; true then.
    // An ordinary commit needs a whole commit unit. The reason "final" pads a shorter rest with
    // silence to one unit, or, when nothing was captured since the last commit, marks that commit
    // final instead (true when there is one). False when the session cannot send, or when the
    // wait ends otherwise: the session stopped or failed, or `cancellation` was cancelled.
    QCoro::Task<bool> commitInput(QString reason, CancellationToken cancellation = {});
    // Ends the session: commits the rest as final, waits up to `timeoutMilliseconds` for every item
    // up to the final commit to come back, stops and returns the text. Without both pipeline
    // values no stage line is logged. Never throws; a client that is not streaming answers at once.
    QCoro::Task<RealtimeFinishResult> finish(quint64 timeoutMilliseconds, std::optional<QString> pipelineID = std::nullopt,
                                             std::optional<quint64> pipelineStartedUptimeMilliseconds = std::nullopt);
    // Whether an ordinary commit has a whole commit unit to carry.
    static bool shouldManuallyCommit(qint64 uncommittedAudioBytes);

    // What the send side holds, for the commits and for the bounds' checks.
    const RealtimePendingAudioBuffer &pendingAudio() const { return m_pendingAudio; }
    const RealtimeOutboundEventBuffer &outboundEvents() const { return m_outboundEvents; }
    std::optional<qint64> completedOutboundSequence() const { return m_completedOutboundSequence; }
    qint64 uncommittedAudioBytes() const { return m_uncommittedAudioBytes; }
    qint64 uncommittedRealAudioBytes() const { return m_uncommittedRealAudioBytes; }
    const RealtimeCommitSettlementTracker &settlementTracker() const { return m_settlementTracker; }
    const std::optional<QString> &transportFailure() const { return m_transportFailure; }

    // The rules of the wire, for callers.
    // The text of a delta event ("delta") or a completed event ("transcript"); none otherwise.
    static std::optional<QString> parseDelta(const QString &event);
    static bool isSessionError(const QString &event);
    // The redacted "error"/"message" of an event; none without one.
    static std::optional<QString> parseError(const QString &event);
    static QString buildPrompt(const QString &context);
    // The parts in order, blank ones skipped, one space between two parts unless white space
    // already stands at the boundary; parts are never trimmed.
    static QString joinTranscriptParts(const QStringList &parts);
    // The session configuration for `language`, which is used as given ("language" only when not
    // empty).
    static QJsonObject sessionUpdate(const QString &language);

Q_SIGNALS:
    void changed();

private:
    static QJsonObject transcriptionSessionUpdateEvent(const QJsonObject &transcription);
    // The string at `key`; none when absent or not a string.
    static std::optional<QString> stringAt(const QJsonObject &object, QLatin1StringView key);
    // The unredacted "error"/"message" of an event.
    static std::optional<QString> errorMessageOf(const QJsonObject &event);
    static QString verbatimPrompt(const QString &context);
    // Every outbound message is serialised here.
    static QString serialised(const QJsonObject &message);

    static QCoro::Task<void> receiveLoop(QPointer<RealtimeTranscriptionClient> self, std::shared_ptr<HostedSocket> socket,
                                         CancellationToken session);
    void handleEvent(const QByteArray &frame);
    void registerItem(const QString &itemID, const std::optional<QString> &previousItemID);
    void appendToOrder(const QString &itemID);
    void rebuildAccumulatedText();
    void publishError(const QString &redacted);

    // The send side.
    void queueAudio(const QByteArray &chunk, bool isRealAudio);
    void flushPendingAudio();
    std::optional<qint64> enqueueOutboundPayload(RealtimeOutboundPayload payload);
    void startOutboundDrainIfNeeded();
    static QCoro::Task<void> drainOutboundEvents(QPointer<RealtimeTranscriptionClient> self, quint64 drain,
                                                 CancellationToken session);
    QCoro::Task<void> sendEncodedEvent(QString text, quint64 timeoutMilliseconds);
    // Runs `operation` and waits for its outcome until `timeoutMilliseconds` have passed on
    // `nowMilliseconds`, looking every 10 ms at most; throws RealtimeSendTimeout past the
    // deadline and CancellationError once `cancellation` is cancelled. The operation is not
    // stopped then: its outcome is ignored.
    static QCoro::Task<void> runOutboundOperationWithDeadline(quint64 timeoutMilliseconds,
                                                              std::function<QCoro::Task<void>()> operation,
                                                              std::function<quint64()> nowMilliseconds,
                                                              std::function<QCoro::Task<void>(quint64)> sleepMilliseconds,
                                                              CancellationToken cancellation);
    void recordTransportFailure(const QString &message);
    // The scheduler's clock in milliseconds, and its sleep; the deadlines of sends and of the
    // finish are kept on them.
    std::function<quint64()> millisecondClock() const;
    std::function<QCoro::Task<void>(quint64)> millisecondSleep() const;

    // Commits and the finish.
    struct SettlementWait {
        RealtimeCommitSettlementResolution resolution = RealtimeCommitSettlementResolution::waiting;
        quint64 waitedMilliseconds = 0;
    };
    // True once the payload of `sequence` is sent, looking every 5 ms; false once the session
    // stopped or failed or `cancellation` was cancelled.
    static QCoro::Task<bool> waitForOutboundSequence(QPointer<RealtimeTranscriptionClient> self, qint64 sequence,
                                                     CancellationToken cancellation);
    // A "pipeline_timing" line of the finish under way.
    void logFinishStage(const QString &stage, const QString &detail) const;
    RealtimeCommitSettlementResolution settlementResolution() const;
    // Starts the commit, then looks at the resolution at once and every 10 ms at most until it is
    // no longer waiting or the budget is spent.
    static QCoro::Task<SettlementWait> waitForSettlementWhileCommitRuns(
        quint64 timeoutMilliseconds, std::function<void()> beginCommit,
        std::function<RealtimeCommitSettlementResolution()> resolution, std::function<quint64()> nowMilliseconds,
        std::function<QCoro::Task<void>(quint64)> sleepMilliseconds);

    QString m_accumulatedText;
    bool m_isStreaming = false;
    std::optional<QString> m_error;
    std::shared_ptr<HostedSocket> m_ws;
    // Cancelled by stop(): the session's receive loop and drain.
    CancellationSource m_session;
    // The running drain's number; none while no drain runs.
    std::optional<quint64> m_outboundDrainTask;
    quint64 m_drainsStarted = 0;
    RealtimeOutboundEventBuffer m_outboundEvents{kOutboundBytes, kOutboundEvents};
    qint64 m_nextOutboundSequence = 0;
    std::optional<qint64> m_completedOutboundSequence;
    bool m_isConfigured = false;
    RealtimePendingAudioBuffer m_pendingAudio{kPendingAudioBytes};
    QStringList m_itemOrder;
    QHash<QString, QString> m_deltaTextByItem;
    QHash<QString, QString> m_completedTextByItem;
    RealtimeCommitSettlementTracker m_settlementTracker;
    qint64 m_uncommittedAudioBytes = 0;
    qint64 m_uncommittedRealAudioBytes = 0;
    std::optional<QString> m_transportFailure;
    std::optional<QString> m_finishPipelineID;
    std::optional<quint64> m_finishPipelineStartedUptimeMilliseconds;
    const QString m_apiKey;
    const QString m_homePath;
    Scheduler &m_scheduler;
    const HostedSocketFactory m_sockets;
    const Endpoint m_endpoint;
};
