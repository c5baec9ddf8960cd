// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "HostedSenderSignal.h"
#include "HostedStreamingFailureDiagnostic.h"
#include "HostedSessionTask.h"
#include "HostedTranscriptionTiming.h"

#include <QuorvantisCloudIntegration/auth/HostedAccessCredential.h>
#include <QuorvantisCloudIntegration/http/CloudHTTPFailure.h>
#include <QuorvantisCloudIntegration/http/CloudHTTPSession.h>
#include <QuorvantisLib/transcription/RecordingProvider.h>
#include <QuorvantisPlatform/network/HostedSocket.h>
#include <QuorvantisPlatform/network/HttpTransferError.h>
#include <QuorvantisProduct/capture/LiveTranscriptionReportingProvider.h>
#include <QuorvantisProduct/model/APIBase.h>
#include <QuorvantisProduct/model/RetainedTranscriptionAudio.h>

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QUuid>

#include <chrono>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <optional>
#include <variant>
#include <vector>

class ProductWorkTicket;
class ProductWorkTracker;
class Scheduler;

// One capture's transcription over one WebSocket stream to the hosted service. The engine hands
// it 24 kHz mono 16-bit PCM, ends the input and awaits the final transcript; behind that the
// session queues the audio (at most 480,000 bytes, in chunks of at most 24,000), runs a start
// deadline (20 s to the service's ready) and a finish deadline (from the end of the input), and
// ends exactly once: its first outcome stands for the life of the object.
//
// Threads: the connection, the sender and the deadlines are coroutines on the scheduler's thread,
// where the session is made (with create()) and where its socket and transport live. appendPCM()
// and inputEnded() come from the capture thread, finish() from the scheduler's, cancel() from
// anywhere; each holds the lock only for a short section and never waits for the network, and no
// callback runs under it. The session's tasks hold it weakly: each takes it only for the steps
// between two waits, so a session dropped by its last owner goes at once, and its destructor ends
// the tasks and closes the socket as cancel() would, telling nobody.
class HostedStreamingSession final : public RecordingTranscriptionSession,
                                     public std::enable_shared_from_this<HostedStreamingSession> {
public:
    using TokenProvider = std::function<QCoro::Task<HostedAccessCredential>()>;
    // A credential that replaces the given token.
    using RenewalTokenProvider = std::function<QCoro::Task<HostedAccessCredential>(QString token)>;
    using TimingHandler = std::function<void(const HostedTranscriptionTiming &timing)>;
    using FailureHandler = std::function<void(const HostedStreamingFailureDiagnostic &diagnostic)>;
    // A success or the error it ended with.
    using Outcome = std::variant<RecordingProviderResult, std::exception_ptr>;

    static constexpr qsizetype kMaximumPendingBytes = 480'000;
    static constexpr qsizetype kChunkBytes = 24'000;
    static constexpr qint64 kBytesPerSecond = 48'000;
    // The unacknowledged audio the service allows until its ready says otherwise.
    static constexpr qint64 kDefaultInFlightBytes = 96'000;
    static constexpr std::chrono::seconds kStartTimeout{20};
    // The largest message either way of the stream, and the longest the opening handshake may take.
    static constexpr qint64 kMaximumEventBytes = 1'048'576;
    static constexpr std::chrono::seconds kUpgradeTimeout{60};
    // A token is renewed this long before it expires, its replacement must outlive the next this
    // long, and the replacement comes, and the service confirms it, each within the last.
    static constexpr std::chrono::seconds kRenewalLead{60};
    static constexpr std::chrono::seconds kShortestRenewedLifetime{30};
    static constexpr std::chrono::seconds kAuthorizationTimeout{15};
    static constexpr std::chrono::milliseconds kReadyPollInterval{100};
    // How long saved audio may take to be queued, and the pause before a chunk is offered again.
    static constexpr std::chrono::seconds kSavedAudioTimeout{1800};
    static constexpr std::chrono::milliseconds kSavedAudioRetryInterval{5};

    struct Parts {
        Scheduler &scheduler;
        APIBase apiBase;
        RecordingProviderSessionConfiguration configuration;
        std::optional<QString> provider;   // none: the service's recommended provider
        std::optional<QString> model;      // none: the service's default model
        TokenProvider tokenProvider;
        PartialTranscriptHandler onPartial;
        // The transport of the upgrade and the version request, which must outlive the session's
        // connection; none: the session makes one of its own and invalidates it when its
        // connection ends.
        CloudHTTPSession *transport = nullptr;
        // Trusted besides the system's for a service on this computer by the transport the
        // session makes when it is given none.
        QList<QSslCertificate> loopbackAuthorities;
        // Makes the socket; none: a QtHostedSocket on the scheduler.
        HostedSocketFactory socketFactory;
        TimingHandler onTiming;                           // may be empty
        // The diagnostic of each error event; none: HostedStreamingFailureDiagnostic::record.
        FailureHandler onFailure;
        LiveTranscriptionStateHandler onTranscriptionState; // may be empty
        std::chrono::nanoseconds finishTimeout{std::chrono::seconds(45)};
        std::shared_ptr<ProductWorkTracker> backgroundWork; // may be null
        RenewalTokenProvider renewalTokenProvider;          // none: a renewal asks tokenProvider
        // Set only for a retry of a saved recording.
        std::optional<QString> retryRecordingID;
        std::optional<qint64> retrySourceByteLength;
        bool retryFileTranscription = false;
        std::optional<QString> retryIntent;
        std::optional<QString> originStation;   // validated again here
        std::optional<QUuid> originDeviceID;
        // Given to the transport the session makes when it is given none; a given transport
        // keeps its own.
        CloudHTTPSession::CredentialRefusalObserver credentialRefused {};
    };

    // Makes the session and starts its connection and its start deadline, on the scheduler's
    // thread.
    static std::shared_ptr<HostedStreamingSession> create(Parts parts);
    ~HostedStreamingSession() override;

    void appendPCM(const QByteArray &chunk) override;
    void inputEnded() override;
    QCoro::Task<RecordingProviderResult> finish(RecordingTranscriptionRequest request) override;
    // As finish(request); cancelling `cancellation` while it waits cancels the session.
    QCoro::Task<RecordingProviderResult> finish(RecordingTranscriptionRequest request, CancellationToken cancellation);
    void cancel() override;
    // Retry mode, in place of appendPCM(), inputEnded() and finish(): queues the payload of the
    // retained capture WAV at `url` through the send loop, proves that the file still matches
    // `fingerprint`, then finishes with the session's capture id and language. Opening, reading,
    // queuing and the second fingerprint are one blocking job on a thread of the stream's own;
    // finish() is awaited on the caller's thread. Throws TranscriptionRetryError changed for a
    // session without retry parameters or a fingerprint of another length (before the file is
    // opened), for a file that changed and for a session that succeeded or whose input ended
    // meanwhile; audioUnavailable for a file that is not a regular one; the session's own failure
    // unchanged; ProductError "The saved audio retry timed out." once the queuing has taken
    // kSavedAudioTimeout; CancellationError once `cancellation` fires, which cancels the session.
    // On any other error the session is left as it is, its queued audio included.
    QCoro::Task<RecordingProviderResult> finishSavedAudio(QUrl url, RetainedTranscriptionAudio fingerprint,
                                                          CancellationToken cancellation = {});

    const std::optional<QString> &originStation() const { return m_originStation; }
    // "saved-audio-retry", then "saved-audio-file-transcription" and "saved-audio-retranscribe"
    // as the retry asks.
    const QStringList &retryRequiredCapabilities() const { return m_retryRequiredCapabilities; }

private:
    friend struct HostedStreamingSessionAccess;
    // Guards every field below it up to the connection's own.
    using Lock = std::lock_guard<std::mutex>;

    explicit HostedStreamingSession(Parts parts);
    void start(std::unique_ptr<CloudHTTPSession> ownTransport);

    // The single terminal step: records `outcome` unless one exists, then, on the scheduler's
    // thread, reports `state` with the failure's sentence as its reason (for a failure that is not
    // a cancellation), stops the sender, cancels the tasks, closes the socket and answers the
    // waiting finish().
    void complete(Outcome outcome, const LiveTranscriptionState &state);
    void fail(const QString &message);
    // Under the lock: the audio cap in seconds the first time the sent and queued audio reach it.
    std::optional<double> reachedAudioLimit();
    // Runs `work` at once on the scheduler's thread, else posts it there.
    void onSchedulerThread(std::function<void()> work);

    // What the connection copies out of the session before it waits on anything.
    struct ConnectionPlan {
        TokenProvider tokenProvider;
        APIBase apiBase;
        CloudHTTPSession *transport;
        bool retry;
        QStringList retryRequiredCapabilities;
        bool choosesProvider;
    };
    // The session between two waits of one of its tasks; CancellationError once it has gone.
    static std::shared_ptr<HostedStreamingSession> alive(const std::weak_ptr<HostedStreamingSession> &weak);

    // The connection: the credential, the protocol, the socket and its registration, session.start,
    // the sender and the renewal plan, then the received events until the session ends.
    static QCoro::Task<void> runConnection(std::weak_ptr<HostedStreamingSession> weak, CancellationToken cancellation,
                                           ProductWorkTicket ticket, std::unique_ptr<CloudHTTPSession> ownTransport);
    static QCoro::Task<void> openAndRead(std::weak_ptr<HostedStreamingSession> weak, CancellationToken cancellation);
    // How the connection ended the session when it failed with `failure`.
    void endConnection(const std::exception_ptr &failure);
    // The protocol this stream speaks: the credential's, validated, or in retry mode the one the
    // service's "version" advertises when the credential's lacks a required capability.
    static QCoro::Task<std::optional<HostedWireProtocol>> negotiatedProtocol(std::optional<HostedWireProtocol> offered,
                                                                             ConnectionPlan plan,
                                                                             CancellationToken cancellation);
    // Throws unless the service lets the client choose its provider.
    static QCoro::Task<void> requireProviderSelection(ConnectionPlan plan, CancellationToken cancellation);
    // Throws why the service refused the upgrade that carried `token`: a status it told by its own
    // sentence; a 401, or no status, by asking the service with the same token whether it still
    // holds. A refused token, which the transport told its refusal observer, is renewed before
    // the next call; a token it holds leaves `refusal` itself.
    static QCoro::Task<void> throwUpgradeRefusal(ConnectionPlan plan, QString token, HttpTransferError refusal,
                                                 CancellationToken cancellation);
    static QString upgradeRefusalSentence(int status);
    // The service's answer when it refuses `token`, else none (no answer included).
    static QCoro::Task<std::optional<CloudHTTPFailure>> credentialRefusal(ConnectionPlan plan, QString token,
                                                                         CancellationToken cancellation);
    // Hands the token the service refused on the stream to the transport's refusal observer;
    // false when there is none to tell or no token.
    bool noteRefusedCredential();
    static void setAwaitingCredential(const std::weak_ptr<HostedStreamingSession> &weak, bool awaiting);
    // Under the lock: why a stream that is not ready never opened.
    QString unopenedStreamSentence() const;
    HostedSocketRequest upgradeRequest(const QString &token) const;
    QJsonObject startMessage(const std::optional<HostedWireProtocol> &negotiated) const;
    // One compact JSON text frame.
    static QCoro::Task<void> sendJSON(QJsonObject message, std::shared_ptr<HostedSocket> socket);
    void startSender(const std::shared_ptr<HostedSocket> &socket);
    static QCoro::Task<void> runSender(std::weak_ptr<HostedStreamingSession> weak, std::shared_ptr<HostedSocket> socket,
                                       std::shared_ptr<HostedSenderSignal> signal, CancellationToken cancellation,
                                       ProductWorkTicket ticket);
    static QCoro::Task<void> sendLoop(std::weak_ptr<HostedStreamingSession> weak, std::shared_ptr<HostedSocket> socket,
                                      std::shared_ptr<HostedSenderSignal> signal, CancellationToken cancellation);
    // Arms the renewal of the token expiring at `expiresAt`, replacing the one armed before.
    void scheduleRefresh(ReferenceDate expiresAt);
    // Sleeps `delay`, waits for the service's ready, then renews.
    static QCoro::Task<void> runRefresh(std::weak_ptr<HostedStreamingSession> weak, Scheduler &scheduler,
                                        std::chrono::nanoseconds delay, CancellationToken cancellation,
                                        ProductWorkTicket ticket);
    // A new credential, checked, then session.authorize with it and its confirmation deadline.
    static QCoro::Task<void> renew(std::weak_ptr<HostedStreamingSession> weak, CancellationToken cancellation);
    static QCoro::Task<HostedAccessCredential> renewedCredential(std::weak_ptr<HostedStreamingSession> weak,
                                                                 CancellationToken cancellation);
    // Fails the session unless the renewal's credential came within kAuthorizationTimeout.
    static QCoro::Task<void> runCredentialDeadline(std::weak_ptr<HostedStreamingSession> weak, Scheduler &scheduler,
                                                   CancellationToken cancellation);
    static QCoro::Task<void> runAuthorizationDeadline(std::weak_ptr<HostedStreamingSession> weak, Scheduler &scheduler,
                                                      QString token, CancellationToken cancellation);
    // The next event of `socket`: a text frame of at most kMaximumEventBytes holding a JSON object.
    static QCoro::Task<QJsonObject> receiveEvent(std::shared_ptr<HostedSocket> socket);
    // Applies one downlink event; a violation throws, which ends the session.
    void handle(const QJsonObject &event);
    void handleReady(const QJsonObject &event);
    void handleAccepted(const QJsonObject &event);
    void handleAuthorized(const QJsonObject &event);
    void handleSegment(const QJsonObject &event);
    void handleFinal(const QJsonObject &event);
    void handleError(const QJsonObject &event);
    // Whether `protocol` offers every capability the retry needs.
    bool offersRetryCapabilities(const std::optional<HostedWireProtocol> &protocol) const;
    static bool offersCapabilities(const std::optional<HostedWireProtocol> &protocol, const QStringList &required);
    // What finishSavedAudio() finishes with: the session's capture id and language, the file and
    // the payload's duration.
    RecordingTranscriptionRequest savedAudioRequest(const QUrl &url, qint64 payloadBytes) const;
    // The blocking job of finishSavedAudio(): every payload chunk offered until it is taken, the
    // byte after the payload, then the second fingerprint. Throws std::logic_error on the
    // scheduler's thread, which its waits would block.
    void queueSavedAudio(const QUrl &url, const RetainedTranscriptionAudio &fingerprint,
                         const CancellationToken &cancellation);
    // Takes the lock once: queues `chunk` and wakes the sender when the session is ready and has
    // room for it; throws when the session has ended or its input has.
    bool offerSavedChunk(const QByteArray &chunk);
    // Under the lock: keeps only the first `bytes` of the queue.
    void trimPending(qint64 bytes);

    // The session, unless `cancellation` came first or the session went.
    static QCoro::Task<std::shared_ptr<HostedStreamingSession>> afterDeadline(std::weak_ptr<HostedStreamingSession> weak,
                                                                              Scheduler &scheduler,
                                                                              std::chrono::nanoseconds delay,
                                                                              CancellationToken cancellation);
    static QCoro::Task<void> runStartDeadline(std::weak_ptr<HostedStreamingSession> weak, Scheduler &scheduler,
                                              CancellationToken cancellation);
    static QCoro::Task<void> runFinishDeadline(std::weak_ptr<HostedStreamingSession> weak, Scheduler &scheduler,
                                               std::chrono::nanoseconds timeout, CancellationToken cancellation);

    const Parts m_parts;
    const std::optional<QString> m_originStation;
    const QStringList m_retryRequiredCapabilities;
    CloudHTTPSession *const m_transport;
    const HostedSocketFactory m_socketFactory;
    QThread *const m_schedulerThread;
    const std::shared_ptr<HostedSenderSignal> m_signal;
    const FailureHandler m_onFailure;

    std::mutex m_lock;
    std::deque<QByteArray> m_pending;
    qsizetype m_pendingBytes = 0;
    bool m_inputFinished = false;
    std::optional<quint64> m_inputEndedAt;   // uptime in nanoseconds
    bool m_finishSent = false;
    bool m_ready = false;
    std::optional<Outcome> m_outcome;
    std::shared_ptr<QPromise<RecordingProviderResult>> m_finishContinuation;
    bool m_finishRequested = false;
    std::shared_ptr<HostedSocket> m_socket;
    // The connection waits for its first credential.
    bool m_awaitingCredential = false;
    qint64 m_sentBytes = 0;
    qint64 m_acknowledgedBytes = 0;
    qint64 m_maxInFlightBytes = kDefaultInFlightBytes;
    std::optional<qint64> m_maximumAudioBytes;
    bool m_limitReported = false;
    bool m_authorizationExpected = false;
    std::optional<QString> m_authorizedToken;
    std::optional<QString> m_pendingAuthorizationToken;
    std::shared_ptr<HostedSessionTask> m_connectionTask;
    std::shared_ptr<HostedSessionTask> m_senderTask;
    std::shared_ptr<HostedSessionTask> m_deadlineTask;
    std::shared_ptr<HostedSessionTask> m_refreshTask;
    std::shared_ptr<HostedSessionTask> m_authorizationDeadline;

    // The connection's own, never under the lock.
    bool m_negotiationRequired = false;
    // The transcript's segments as (id, text), in the order they first came.
    std::vector<std::pair<QString, QString>> m_segments;
    // The highest event sequence number accepted.
    qint64 m_sequence = -1;
};
