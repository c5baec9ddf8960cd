// SPDX-License-Identifier: GPL-3.0-or-later
#include "HostedAudioCoordinator.h"

#include "CanonicalCloudWAV.h"
#include "HostedUploadedAudio.h"

#include <QuorvantisCloudIntegration/library/HostedIdentifier.h>
#include <QuorvantisFoundation/BackgroundWrites.h>
#include <QuorvantisFoundation/BlockingPool.h>
#include <QuorvantisFoundation/DeferredLauncher.h>
#include <QuorvantisFoundation/FileError.h>
#include <QuorvantisFoundation/FilePaths.h>
#include <QuorvantisFoundation/MainThread.h>
#include <QuorvantisFoundation/Scheduler.h>
#include <QuorvantisFoundation/Uuid.h>
#include <QuorvantisLib/engine/BlockingOperation.h>
#include <QuorvantisProduct/model/ProductError.h>
#include <QuorvantisProduct/model/ProductPreferences.h>
#include <QuorvantisProduct/model/ProductWorkTicket.h>
#include <QuorvantisProduct/model/RecordingItem.h>

#include <QDir>
#include <QFile>

#include <unistd.h>

#include <algorithm>
#include <utility>

namespace {

const QString kUploadWaiting = QStringLiteral("The transcript is saved. Audio is waiting to upload; reopen the library to retry.");

// One worker converts at a time, and its conversion never delays what a user waits on.
BlockingPool &preparationPool()
{
    static BlockingPool pool(QStringLiteral("quorvantis.cloud-audio-preparation"), 1, BlockingPool::Priority::Utility);
    return pool;
}

// A prepared upload lives for one upload attempt: removed however the attempt ends, on a worker.
class PreparedUpload {
public:
    explicit PreparedUpload(QString path) : m_path(std::move(path)) {}
    PreparedUpload(const PreparedUpload &) = delete;
    PreparedUpload &operator=(const PreparedUpload &) = delete;
    ~PreparedUpload()
    {
        if (!m_path.isEmpty())
            static_cast<void>(BlockingOperation::run([path = QFile::encodeName(m_path)] { ::unlink(path.constData()); }));
    }

private:
    QString m_path;
};

// The outcome of `work`, or CancellationError as soon as `cancellation` fires: work held by a disk
// that does not answer is left to end on its own, its result dropped.
template<typename T>
QCoro::Task<T> unlessCancelled(QFuture<T> work, CancellationToken cancellation)
{
    const CancellationRegistration dropping = cancellation.onCancel([work]() mutable { work.cancel(); });
    const SharedTask<T> done(work);
    co_return co_await done;
}

// Ends once `enqueued` (if any) has, and after it everything handed to the background writes.
QCoro::Task<void> writtenAfter(SharedTask<void> enqueued)
{
    if (enqueued.isValid())
        co_await enqueued;
    const SharedTask<void> written(backgroundWrites().perform([] {}));
    co_await written;
}

} // namespace

HostedAudioCoordinator::HostedAudioCoordinator(APIBase api, const QString &directory, HostedAudioFiles files,
                                               CloudAudioClient::CredentialSource token,
                                               CloudAudioClient::Configuration configuration, QObject *parent)
    : QObject(parent)
    , m_scheduler(configuration.scheduler)
    , m_client(std::make_unique<CloudAudioClient>(std::move(api), QDir(directory).filePath(QStringLiteral("cloud-audio-cache")),
                                                  std::move(token), std::move(configuration)))
    , m_outbox(QDir(directory).filePath(HostedAudioOutbox::kFileName))
    , m_runtime(QDir(directory).filePath(QStringLiteral("audio-preparation")))
    , m_captureRoot(std::move(files.captureRoot))
    , m_jobs(std::move(files.jobs))
    , m_uploadsPath(QDir(directory).filePath(HostedUploadedAudio::kFileName))
    , m_uploads(std::move(files.uploads))
{
}

HostedAudioCoordinator::~HostedAudioCoordinator()
{
    cancel();
}

void HostedAudioCoordinator::updatePreferences(const ProductPreferences &preferences)
{
    m_enabled = preferences.mode == TranscriptionMode::hosted && preferences.saveAudioAcrossDevices;
    if (m_enabled) {
        retry();
        return;
    }
    cancel();
    m_jobs.clear();
    persist();
}

void HostedAudioCoordinator::setCaptureBusy(bool busy)
{
    if (busy == m_captureBusy)
        return;
    m_captureBusy = busy;
    if (busy)
        disownWorker();
    else
        retry();
}

void HostedAudioCoordinator::enqueue(const RecordingItem &recording, const OperationScope &scope)
{
    if (recording.hostedTranscriptLimit || !m_enabled || !recording.audioURL || !parseUuid(recording.id))
        return;
    m_enqueued = SharedTask<void>(enqueueChecked(this, recording, scope, isCaptureAudio(*recording.audioURL), m_enqueued));
}

QCoro::Task<void> HostedAudioCoordinator::enqueueChecked(QPointer<HostedAudioCoordinator> self, RecordingItem recording,
                                                         OperationScope scope, SharedTask<bool> inside,
                                                         SharedTask<void> before)
{
    const bool captured = co_await inside;
    // Jobs join the queue in the order they were asked for.
    if (before.isValid())
        co_await before;
    if (!self || !captured || !self->m_enabled)
        co_return;
    const QString key = HostedIdentifier::key(recording.id);
    if (std::any_of(self->m_jobs.cbegin(), self->m_jobs.cend(), [&key](const Job &job) { return HostedIdentifier::key(job.id) == key; }))
        co_return;
    if (self->m_jobs.size() >= maximumJobs) {
        self->fail(QStringLiteral("The audio upload queue is full. Reopen the library to retry pending uploads."), scope);
        co_return;
    }
    self->m_jobs.append(Job{recording.id, *recording.audioURL});
    // Handed over before anything else: the worker waits for a capture to end, and the process
    // may not live that long.
    self->persist(scope);
    self->retry(scope);
}

void HostedAudioCoordinator::retry(const OperationScope &scope)
{
    if (!m_enabled || m_captureBusy || m_quitAsked || m_task || m_jobs.isEmpty())
        return;
    const CancellationSource cancellation;
    m_task = cancellation;
    // The worker is nobody's operation: it must not count as the refresh or the edit that
    // happened to start it.
    scope.withIndependentWork([&](const OperationScope &workScope) {
        launch(this, [self = QPointer<HostedAudioCoordinator>(this), generation = m_generation, token = cancellation.token(),
                      workScope, ticket = std::make_shared<ProductWorkTicket>(m_terminationWork)] {
            return runUploads(self, generation, token, workScope, ticket);
        });
    });
}

void HostedAudioCoordinator::stopForQuit()
{
    m_quitAsked = true;
    disownWorker();
}

void HostedAudioCoordinator::cancel()
{
    disownWorker();
    cancelDownloads();
    m_enabled = false;
}

QCoro::Task<QUrl> HostedAudioCoordinator::playbackURL(QString id, CancellationToken cancellation)
{
    const ProductWorkTicket ticket(m_terminationWork);
    const QUuid key = QUuid::createUuid();
    const quint64 generation = m_generation;
    const CancellationSource download;
    m_downloads.insert(key, download);
    const CancellationRegistration forwarded = cancellation.onCancel([source = download]() mutable { source.cancel(); });
    const QPointer<HostedAudioCoordinator> self(this);

    const SharedTask<QUrl> downloading =
        launch(this, [this, id, token = download.token()] { return m_client->playbackURL(id, token); });
    std::exception_ptr failure;
    QUrl url;
    try {
        url = co_await downloading;
    } catch (...) {
        failure = std::current_exception();
    }
    if (self)
        self->m_downloads.remove(key);
    if (failure)
        std::rethrow_exception(failure);
    cancellation.throwIfCancelled();
    // A copy fetched for a Library that was cancelled or changed meanwhile is not handed out.
    if (!self || self->m_generation != generation)
        throw CancellationError();
    co_return url;
}

void HostedAudioCoordinator::remove(const QString &id)
{
    disownWorker();
    cancelDownloads();
    const QString key = HostedIdentifier::key(id);
    m_jobs.removeIf([&key](const Job &job) { return HostedIdentifier::key(job.id) == key; });
    persist();
    m_client->removeCachedAudio(id);
    forgetUploads({key});
}

bool HostedAudioCoordinator::hasUploaded(const QString &id) const
{
    return m_uploads.contains(HostedIdentifier::key(id));
}

void HostedAudioCoordinator::forgetUploads(const QSet<QString> &keys)
{
    if (!m_uploads.intersects(keys))
        return;
    m_uploads.subtract(keys);
    persistUploads();
}

QCoro::Task<bool> HostedAudioCoordinator::waitForWrites(std::chrono::milliseconds limit)
{
    const SharedTask<void> settled(writtenAfter(m_enqueued));
    // A future cancelled by its holder ends its await with CancellationError.
    const ScheduledTimer deadline = m_scheduler->schedule(limit, [future = settled.future()]() mutable { future.cancel(); });
    try {
        co_await settled;
    } catch (const CancellationError &) {
        co_return false;
    }
    co_return true;
}

void HostedAudioCoordinator::persistUploads()
{
    m_uploadsWrite.hand([path = m_uploadsPath, uploads = m_uploads] { HostedUploadedAudio::write(path, uploads); },
                        [](const QString &description) {
                            qWarning("Audio upload: the confirmed uploads could not be written: %s", qPrintable(description));
                        });
}

void HostedAudioCoordinator::persist(const OperationScope &scope)
{
    m_outboxWrite.hand([path = m_outbox, jobs = m_jobs] { HostedAudioOutbox::write(path, jobs); },
                       [self = QPointer<HostedAudioCoordinator>(this), scope](const QString &description) {
                           qWarning("Audio upload: the upload queue could not be written: %s", qPrintable(description));
                           // Told while uploads are on: the jobs wait in memory for the next
                           // retry(), which writes the queue again.
                           postToMainThread(self, [scope](HostedAudioCoordinator &coordinator) {
                               if (coordinator.m_enabled)
                                   coordinator.fail(kUploadWaiting, scope);
                           });
                       });
}

void HostedAudioCoordinator::fail(const QString &message, const OperationScope &scope) const
{
    // A copy: the handler may replace itself.
    if (const FailureHandler handler = m_onFailure)
        handler(message, scope);
}

void HostedAudioCoordinator::resolve(const QString &message, const OperationScope &scope) const
{
    if (const FailureHandler handler = m_onResolved)
        handler(message, scope);
}

QFuture<bool> HostedAudioCoordinator::isCaptureAudio(const QUrl &url) const
{
    return BlockingOperation::run([url, root = m_captureRoot] {
        if (!url.isLocalFile() || !QDir::isAbsolutePath(url.toLocalFile()))
            return false;
        try {
            return canonicalPath(url.toLocalFile()).startsWith(root + u'/');
        } catch (const FileError &) {
            return false;
        }
    });
}

void HostedAudioCoordinator::disownWorker()
{
    ++m_generation;
    if (m_task)
        std::exchange(m_task, std::nullopt)->cancel();
}

void HostedAudioCoordinator::cancelDownloads()
{
    for (CancellationSource &download : std::exchange(m_downloads, {}))
        download.cancel();
}

void HostedAudioCoordinator::workerStopped(quint64 generation)
{
    if (m_generation == generation)
        m_task.reset();
}

QCoro::Task<void> HostedAudioCoordinator::runUploads(QPointer<HostedAudioCoordinator> self, quint64 generation,
                                                     CancellationToken cancellation, OperationScope scope,
                                                     std::shared_ptr<ProductWorkTicket> ticket)
{
    static_cast<void>(ticket); // held until the worker ends
    std::exception_ptr failure;
    try {
        bool goesOn = !cancellation.isCancelled() && self && self->m_generation == generation;
        if (goesOn)
            self->persist(scope);
        while (goesOn && self && !self->m_jobs.isEmpty()) {
            QCoro::Task<bool> attempt = uploadFirst(self, generation, cancellation, scope);
            goesOn = co_await std::move(attempt);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    const bool current = !cancellation.isCancelled() && self->m_generation == generation;
    // A failed job stays first; the next retry() starts over with it.
    if (failure && current)
        self->fail(kUploadWaiting, scope);
    // Every upload that waited has gone: the notice that told of the wait is over.
    else if (!failure && current && self->m_jobs.isEmpty())
        self->resolve(kUploadWaiting, scope);
    self->workerStopped(generation);
}

QCoro::Task<bool> HostedAudioCoordinator::uploadFirst(QPointer<HostedAudioCoordinator> self, quint64 generation,
                                                      CancellationToken cancellation, OperationScope scope)
{
    cancellation.throwIfCancelled();
    if (!self->m_enabled || self->m_captureBusy || self->m_generation != generation)
        co_return false;
    const Job job = self->m_jobs.first();
    QCoro::Task<bool> looking = unlessCancelled(self->isCaptureAudio(job.source), cancellation);
    const bool captured = co_await std::move(looking);
    if (!self)
        co_return false;
    cancellation.throwIfCancelled();
    // Whatever changed the queue meanwhile stopped this worker.
    if (self->m_generation != generation)
        co_return false;
    if (!captured) {
        self->m_jobs.removeFirst();
        self->persist(scope);
        co_return true;
    }

    std::optional<PreparedCloudAudio> audio;
    QString refusal;
    try {
        QCoro::Task<PreparedCloudAudio> preparing = unlessCancelled(
            preparationPool().run([source = job.source, folder = QUrl::fromLocalFile(self->m_runtime), cancellation] {
                PreparedCloudAudio prepared = CanonicalCloudWAV::prepare(source, folder, cancellation);
                // Nobody waits for a file prepared after its worker was stopped.
                if (cancellation.isCancelled()) {
                    ::unlink(QFile::encodeName(prepared.url.toLocalFile()).constData());
                    throw CancellationError();
                }
                return prepared;
            }),
            cancellation);
        audio = co_await std::move(preparing);
    } catch (const ProductError &error) {
        if (!CanonicalCloudWAV::refusesSource(error))
            throw;
        refusal = error.description();
    }
    const PreparedUpload prepared(audio ? audio->url.toLocalFile() : QString());
    if (!self)
        co_return false;
    cancellation.throwIfCancelled();
    if (!audio) {
        if (self->m_generation != generation)
            co_return false;
        // A file that can never upload would hold every later job back for good.
        qWarning("Audio upload: recording %s left the queue: %s", qPrintable(job.id), qPrintable(refusal));
        self->m_jobs.removeFirst();
        self->persist(scope);
        // A copy: the handler may replace itself.
        if (const RefusalHandler handler = self->m_onRefusal)
            handler(job.id, refusal, scope);
        co_return true;
    }

    QCoro::Task<void> sending = self->m_client->upload(job.id, *audio, cancellation);
    co_await std::move(sending);
    if (!self)
        co_return false;
    // Cancelled meanwhile: the job stays queued and is uploaded again later.
    cancellation.throwIfCancelled();
    if (self->m_generation != generation)
        co_return false;
    // Recorded before the job leaves: the audio is on the service now.
    self->m_uploads.insert(HostedIdentifier::key(job.id));
    self->persistUploads();
    self->m_jobs.removeAll(job);
    self->persist(scope);
    co_return true;
}
