// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CloudAudioClient.h"
#include "HostedAudioFiles.h"
#include "HostedAudioOutbox.h"
#include "LatestFileWrite.h"

#include <QuorvantisFoundation/Cancellation.h>
#include <QuorvantisFoundation/SharedTask.h>
#include <QuorvantisProduct/model/APIBase.h>
#include <QuorvantisProduct/model/OperationScope.h>
#include <QuorvantisProduct/model/ProductUpdateSafety.h>

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

struct ProductPreferences;
class ProductWorkTicket;
struct RecordingItem;
class Scheduler;

// Carries a hosted Library's consented capture audio to the service and plays back audio that is
// not on this computer. Uploads wait in "audio-outbox.json" in the Library folder and go one after
// another, oldest first, never while a capture runs; each is converted to the canonical cloud WAV
// in "audio-preparation" off the main thread first. The recordings whose upload the service
// confirmed are kept in "audio-uploaded.json". Playback copies come from the verified cache
// "cloud-audio-cache". One per hosted Library, owned by its driver; lives and is called on the main
// thread, which never waits on the Library's disk: both files are written behind their callers
// (LatestFileWrite), and the looks at a recording's audio file run on workers. Background failures
// reach the owner through the failure handler, never as exceptions.
class HostedAudioCoordinator : public QObject {
    Q_OBJECT
public:
    using Job = HostedAudioJob;
    // A background failure's sentence, with the scope of the work that met it.
    using FailureHandler = std::function<void(const QString &message, const OperationScope &scope)>;
    // The recording `id` whose audio can never upload, for `reason`, with the worker's scope.
    using RefusalHandler = std::function<void(const QString &id, const QString &reason, const OperationScope &scope)>;

    // The most jobs the queue takes.
    static constexpr qsizetype maximumJobs = 1000;

    // The coordinator of `directory` (the hosted Library folder) starting from `files`, what that
    // folder held as read beforehand (HostedAudioFiles::read); it touches no file. Uploads stay off
    // until updatePreferences() finds consent.
    HostedAudioCoordinator(APIBase api, const QString &directory, HostedAudioFiles files,
                           CloudAudioClient::CredentialSource token, CloudAudioClient::Configuration configuration,
                           QObject *parent = nullptr);
    HostedAudioCoordinator(const HostedAudioCoordinator &) = delete;
    HostedAudioCoordinator &operator=(const HostedAudioCoordinator &) = delete;
    // Stops the running work, as cancel() does.
    ~HostedAudioCoordinator() override;

    // Consent is hosted mode with audio saved across devices. Withdrawn consent stops all work and
    // discards every pending upload for good: the emptied queue is written, and a failed write is
    // logged (the queue in memory stays empty).
    void updatePreferences(const ProductPreferences &preferences);
    // True while the recorder reports a busy capture: the running upload is cancelled without a
    // message, and its job starts again from its preparation once the capture has ended.
    void setCaptureBusy(bool busy);
    // Whether uploads are held back for a capture.
    bool isCaptureBusy() const { return m_captureBusy; }
    // Queues the audio of a saved recording captured with consent, unless it has a hosted
    // transcript limit, no audio file inside the engine's capture folder (links resolved, looked
    // at on a worker; the job joins the queue once the look is done, in the order asked), an
    // identifier that is not a UUID, or a job already (identifiers compared by their key). The
    // queue's write is handed over at once; a full queue or a failed write is reported as a
    // failure in `scope`.
    void enqueue(const RecordingItem &recording, const OperationScope &scope = {});
    // Starts the upload worker when consent holds, no capture runs, no quit was asked, no worker
    // runs and jobs wait.
    // The worker runs and reports in `scope.independentWork()`.
    void retry(const OperationScope &scope = {});
    // The application quits: the running upload stops, its job staying queued for the next
    // launch, and no upload starts again. The worker's ticket goes at once, whatever the disk of
    // the file it was looking at, converting or sending does.
    void stopForQuit();
    // Stops the worker and every download and withdraws consent; the queue and its file stay.
    void cancel();

    // The verified cached copy of recording `id`'s stored audio, downloaded when needed. Throws the
    // client's errors, and CancellationError when `cancellation` is cancelled or cancel() or
    // remove() ran meanwhile.
    QCoro::Task<QUrl> playbackURL(QString id, CancellationToken cancellation = {});
    // Forgets recording `id`: stops the worker and every download in flight (of any recording),
    // drops its jobs and writes the queue (a failed write is logged, and reported as a failure
    // while uploads are on; the queue in memory already changed), then removes its cached audio
    // and its confirmed upload. The worker starts again with the next retry().
    void remove(const QString &id);

    // Whether the service confirmed the upload of recording `id`'s audio (compared by key).
    bool hasUploaded(const QString &id) const;
    // Forgets the confirmed uploads of the recordings `keys`, which left the Library.
    void forgetUploads(const QSet<QString> &keys);

    void setOnFailure(FailureHandler handler) { m_onFailure = std::move(handler); }
    const FailureHandler &onFailure() const { return m_onFailure; }
    // Told the sentence of an earlier failure once it is over: the worker has sent every queued
    // upload and the queue is empty.
    void setOnResolved(FailureHandler handler) { m_onResolved = std::move(handler); }
    // Told of every job that leaves the queue because its audio file can never upload
    // (CanonicalCloudWAV::refusesSource); such a job is also logged.
    void setOnRefusal(RefusalHandler handler) { m_onRefusal = std::move(handler); }
    // Busy while an upload worker or a playback download runs; the owner may quit only when idle.
    // A stopped worker (cancel(), stopForQuit(), a capture) leaves it at once, whatever its disk.
    const std::shared_ptr<ProductWorkTracker> &terminationWork() const { return m_terminationWork; }
    // Waits until every enqueue() asked so far has joined the queue or been refused and every write
    // of the queue and of the confirmed uploads handed over so far has run, for at most `limit`
    // on the scheduler (a disk that does not answer): whether they all had. What is left then
    // goes on behind.
    QCoro::Task<bool> waitForWrites(std::chrono::milliseconds limit);

private:
    // Hands over the write of the queue; its failure is logged and, while uploads are on, reported
    // as a failure in `scope`.
    void persist(const OperationScope &scope = {});
    // Hands over the write of the confirmed uploads; a failure is logged: a recording whose upload
    // is not recorded is only kept longer.
    void persistUploads();
    void fail(const QString &message, const OperationScope &scope) const;
    void resolve(const QString &message, const OperationScope &scope) const;
    // Whether `url` is a file whose path, links resolved, lies inside the capture folder, looked
    // at on a worker.
    QFuture<bool> isCaptureAudio(const QUrl &url) const;
    // The rest of enqueue(), once `inside` tells whether its audio is a capture's and the enqueue
    // asked before it is done.
    static QCoro::Task<void> enqueueChecked(QPointer<HostedAudioCoordinator> self, RecordingItem recording,
                                            OperationScope scope, SharedTask<bool> inside, SharedTask<void> before);
    // Advances the generation and cancels the worker, which is then forgotten.
    void disownWorker();
    void cancelDownloads();
    // The worker's end: it forgets itself unless it was disowned.
    void workerStopped(quint64 generation);

    // The upload worker: the queue's jobs one after another until it is empty, the first failure,
    // or consent, a capture or cancellation stops it.
    static QCoro::Task<void> runUploads(QPointer<HostedAudioCoordinator> self, quint64 generation,
                                        CancellationToken cancellation, OperationScope scope,
                                        std::shared_ptr<ProductWorkTicket> ticket);
    // Uploads the first job, or drops it when it can never upload: whether the worker goes on.
    static QCoro::Task<bool> uploadFirst(QPointer<HostedAudioCoordinator> self, quint64 generation,
                                         CancellationToken cancellation, OperationScope scope);

    Scheduler *m_scheduler;
    std::unique_ptr<CloudAudioClient> m_client;
    QString m_outbox;
    QString m_runtime;
    QString m_captureRoot;
    QList<Job> m_jobs;
    QString m_uploadsPath;
    QSet<QString> m_uploads;
    LatestFileWrite m_outboxWrite;
    LatestFileWrite m_uploadsWrite;
    // The last enqueue() asked, until it is done.
    SharedTask<void> m_enqueued;
    bool m_enabled = false;
    bool m_captureBusy = false;
    bool m_quitAsked = false;
    quint64 m_generation = 0;
    // The running upload worker's cancellation.
    std::optional<CancellationSource> m_task;
    const std::shared_ptr<ProductWorkTracker> m_terminationWork = std::make_shared<ProductWorkTracker>();
    QHash<QUuid, CancellationSource> m_downloads;
    FailureHandler m_onFailure;
    FailureHandler m_onResolved;
    RefusalHandler m_onRefusal;
};
