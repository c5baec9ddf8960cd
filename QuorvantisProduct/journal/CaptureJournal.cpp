// SPDX-License-Identifier: GPL-3.0-or-later
#include "CaptureJournal.h"

#include "JournalFiles.h"

#include <QuorvantisFoundation/FileError.h>
#include <QuorvantisFoundation/FileFlush.h>
#include <QuorvantisFoundation/SharedTask.h>
#include <QuorvantisFoundation/Uuid.h>
#include <QuorvantisLib/engine/BlockingOperation.h>
#include <QuorvantisProduct/model/OriginStation.h>
#include <QuorvantisProduct/model/ProductError.h>

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

namespace {
// The manifest and the recovered WAV describe exactly this format.
static_assert(RecordingProviderSessionConfiguration::sampleRate == 24000);
static_assert(RecordingProviderSessionConfiguration::channels == 1);
static_assert(RecordingProviderSessionConfiguration::bitsPerSample == 16);

void runHook(const std::function<void()> &hook)
{
    if (hook)
        hook();
}
}

QCoro::Task<std::shared_ptr<CaptureJournal>> CaptureJournal::prepare(PrepareRequest request)
{
    // The Library folder is made canonical on the journal's own thread too: a folder that stopped
    // answering then holds that thread, and none that other work shares.
    auto queue =
        std::make_unique<SerialQueue>(QStringLiteral("quorvantis.capture-journal"), SerialQueue::Priority::Utility);
    const SharedTask<QString> canonical(
        queue->perform([libraryFolder = request.libraryFolder, beforePrepare = request.hooks.beforePrepare] {
            runHook(beforePrepare);
            return JournalFiles::canonicalStateDirectory(libraryFolder);
        }));
    const QString root = co_await canonical;

    const FileSystemTypeLookup fileSystemType = request.fileSystemType;
    const QString directory = root + QStringLiteral("/capture-journals/") + newUuidText();
    const std::shared_ptr<CaptureJournal> journal(new CaptureJournal(std::move(request), directory, std::move(queue)));
    const SharedTask<void> opened(
        journal->perform([raw = journal.get(), fileSystemType] { raw->open(fileSystemType); }));
    co_await opened;
    journal->startTimer();
    co_return journal;
}

QFuture<std::vector<std::shared_ptr<CaptureJournal::Recovery>>> CaptureJournal::recover(RecoverRequest request)
{
    return BlockingOperation::run([request = std::move(request)] { return JournalRecoveryScan(request).run(); });
}

QFuture<void> CaptureJournal::confirmRetention(std::optional<QUrl> audioURL, QUrl libraryURL)
{
    return BlockingOperation::run([audioURL = std::move(audioURL), libraryURL = std::move(libraryURL)] {
        for (const std::optional<QUrl> &url : {audioURL, std::optional<QUrl>(libraryURL)}) {
            if (!url)
                continue;
            if (!url->isLocalFile())
                throw ProductError::storage();
            JournalFiles::confirmDurable(url->toLocalFile());
        }
    });
}

CaptureJournal::CaptureJournal(PrepareRequest request, QString directory, std::unique_ptr<SerialQueue> queue)
    : m_originStation(OriginStation::validated(request.originStation))
    , m_originDeviceID(request.originDeviceID)
    , m_limits(request.limits)
    , m_hooks(std::move(request.hooks))
    , m_onFailure(std::move(request.onFailure))
    , m_onInterruptionSettled(std::move(request.onInterruptionSettled))
    , m_scheduler(request.scheduler)
    , m_directory(std::move(directory))
    , m_queue(std::move(queue))
{
}

CaptureJournal::~CaptureJournal()
{
    // Work already queued still runs, with everything it uses alive; the timer handle and the
    // locked audio.pcm go with the members.
    m_queue.reset();
}

void CaptureJournal::open(const FileSystemTypeLookup &fileSystemType)
{
    const QString journals = QFileInfo(m_directory).path();
    JournalFiles::createDirectory(journals);
    try {
        if (isNetworkFileSystem(fileSystemType(journals)))
            throw ProductError::storage();
    } catch (const FileError &) {
        throw ProductError::storage();
    }

    // The journal appears under its final name only once its audio.pcm exists and is locked. The
    // preparation folder is flushed only after that lock is held: recovery removes a preparation
    // folder whose lock is free as one a dead process left.
    const QString staging = journals + QStringLiteral("/.preparing-") + newUuidText();
    const auto removeStaging = [&staging] {
        try {
            JournalFiles::removeJournal(staging);
        } catch (const FileError &) {
        }
    };
    try {
        if (::mkdir(QFile::encodeName(staging).constData(), 0700) != 0)
            throw FileError::fromErrno(QStringLiteral("create"), staging, errno);
        const QString audioPath = staging + QStringLiteral("/audio.pcm");
        std::optional<FileLock> audio;
        try {
            audio = FileLock::tryAcquire(JournalFiles::createExclusive(audioPath), audioPath);
        } catch (const FileError &) {
            throw ProductError::storage();
        }
        if (!audio)
            throw ProductError::storage();
        m_audio = std::move(audio);
        // Room for the first second of audio: a capture on a full disk fails here, before it begins.
        JournalFiles::reserve(m_audio->descriptor(), m_limits.checkpointBytes, journals);
        JournalFiles::syncDirectory(staging);
        if (::rename(QFile::encodeName(staging).constData(), QFile::encodeName(m_directory).constData()) != 0)
            throw ProductError::storage();
        JournalFiles::syncDirectory(journals);
    } catch (...) {
        removeStaging();
        throw;
    }
    removeStaging();
}

void CaptureJournal::startTimer()
{
    const std::weak_ptr<CaptureJournal> weak = weak_from_this();
    m_timer = m_scheduler->scheduleRepeating(m_limits.checkpointInterval, [weak] {
        if (const std::shared_ptr<CaptureJournal> journal = weak.lock())
            journal->m_queue->dispatch([raw = journal.get()] { raw->checkpointFromTimer(); });
    });
}

void CaptureJournal::bind(const RecordingProviderSessionConfiguration &configuration, ReferenceDate startedAt)
{
    if (!parseUuid(configuration.captureID))
        throw ProductError::storage();
    Manifest manifest;
    manifest.captureID = configuration.captureID;
    manifest.createdAt = startedAt;
    manifest.language = configuration.language;
    manifest.originStation = m_originStation;
    manifest.originDeviceID = m_originDeviceID;
    m_queue->dispatch([this, manifest] { writeManifestForBinding(manifest); });
}

void CaptureJournal::writeManifestForBinding(Manifest manifest)
{
    if (m_manifest || !m_audio || m_removed)
        return;
    m_manifest = manifest;
    failOnError([&] { JournalFiles::writeManifest(manifest, m_directory); });
}

void CaptureJournal::append(const QByteArray &chunk)
{
    if (chunk.isEmpty())
        return;
    std::unique_lock lock(m_mutex);
    if (!m_accepting || m_failure)
        return;
    if (chunk.size() % 2 != 0 || chunk.size() > m_limits.queuedBytes - m_queuedBytes) {
        lock.unlock();
        fail(std::make_exception_ptr(ProductError::storage()));
        return;
    }
    m_queuedBytes += chunk.size();
    // Enqueued under the lock, so no chunk can slip in behind an interruption.
    m_queue->dispatch([this, chunk] { write(chunk); });
}

void CaptureJournal::write(const QByteArray &chunk)
{
    failOnError([&] {
        if (!m_audio || m_removed)
            return;
        {
            const std::lock_guard lock(m_mutex);
            if (m_failure)
                return;
        }
        if (!m_manifest || m_writtenBytes + chunk.size() > m_limits.payloadBytes)
            throw ProductError::storage();
        runHook(m_hooks.beforeWrite);
        JournalFiles::write(chunk, m_audio->descriptor());
        m_writtenBytes += chunk.size();
        {
            const std::lock_guard lock(m_mutex);
            m_hasWrittenAudio = true;
        }
        if (m_writtenBytes - m_manifest->committedBytes >= m_limits.checkpointBytes)
            checkpoint();
    });
    const std::lock_guard lock(m_mutex);
    m_queuedBytes -= chunk.size();
}

void CaptureJournal::checkpoint()
{
    if (!m_audio || m_removed || !m_manifest || m_manifest->committedBytes >= m_writtenBytes)
        return;
    runHook(m_hooks.beforeCheckpoint);
    try {
        flushFile(m_audio->descriptor(), m_directory + QStringLiteral("/audio.pcm"));
    } catch (const FileError &) {
        throw ProductError::storage();
    }
    Manifest committed = *m_manifest;
    committed.committedBytes = m_writtenBytes;
    JournalFiles::writeManifest(committed, m_directory);
    // Only what is on disk counts as committed.
    m_manifest = committed;
}

void CaptureJournal::checkpointFromTimer()
{
    if (!m_timerStopped)
        failOnError([this] { checkpoint(); });
}

void CaptureJournal::inputEnded()
{
    m_queue->dispatch([this] { failOnError([this] { checkpoint(); }); });
}

QFuture<void> CaptureJournal::seal()
{
    {
        const std::lock_guard lock(m_mutex);
        m_accepting = false;
    }
    return perform([this] {
        rethrowFailure();
        checkpoint();
    });
}

void CaptureJournal::interrupt()
{
    const std::lock_guard lock(m_mutex);
    m_accepting = false;
    // A closed capture has nothing left to commit or unlock. Counting the interruption would make
    // it read as unresolved until the queue came round to it, and a caller that interrupts and
    // then checks, as a change of transcription mode does, would refuse itself.
    if (m_captureClosed)
        return;
    ++m_pendingInterruptions;
    m_queue->dispatch([this] { runInterruption(); });
}

void CaptureJournal::runInterruption()
{
    failOnError([this] {
        runHook(m_hooks.beforeInterruption);
        checkpoint();
    });
    closeCapture();
    {
        const std::lock_guard lock(m_mutex);
        --m_pendingInterruptions;
    }
    if (m_onInterruptionSettled)
        m_onInterruptionSettled();
}

QFuture<std::optional<CaptureJournal::Manifest>> CaptureJournal::interruptedManifest()
{
    return perform([this] { return m_manifest; });
}

QFuture<void> CaptureJournal::waitForPendingWrites()
{
    return perform([this] {
        if (m_removed)
            return;
        rethrowFailure();
        checkpoint();
        rethrowFailure();
    });
}

QFuture<void> CaptureJournal::discard()
{
    {
        const std::lock_guard lock(m_mutex);
        m_accepting = false;
        m_discardAsked = true;
    }
    return perform([this] { discardOnQueue(); });
}

void CaptureJournal::discardOnQueue()
{
    if (m_removed)
        return;
    // The discarded mark is durable before anything is deleted: a crash in between leaves a
    // journal that recovery deletes instead of recovering.
    if (m_manifest) {
        Manifest discarded = *m_manifest;
        discarded.discarded = true;
        JournalFiles::writeManifest(discarded, m_directory);
        m_manifest = discarded;
    }
    m_removed = true;
    {
        const std::lock_guard lock(m_mutex);
        m_discarded = true;
    }
    stopTimer();
    runHook(m_hooks.beforeDiscardCleanup);
    try {
        JournalFiles::removeJournal(m_directory);
    } catch (const FileError &) {
    }
    closeCapture();
}

void CaptureJournal::closeCapture()
{
    stopTimer();
    m_audio.reset();
    const std::lock_guard lock(m_mutex);
    m_captureClosed = true;
}

void CaptureJournal::stopTimer()
{
    if (m_timerStopped)
        return;
    m_timerStopped = true;
    // The timer handle belongs to the scheduler's thread; until it is cancelled there, a fire
    // finds the timer stopped and does nothing.
    m_scheduler->post([weak = weak_from_this()] {
        if (const std::shared_ptr<CaptureJournal> journal = weak.lock())
            journal->m_timer.cancel();
    });
}

void CaptureJournal::holdForResolution()
{
    const std::lock_guard lock(m_mutex);
    m_heldForResolution = true;
}

bool CaptureJournal::isUnresolved() const
{
    const std::lock_guard lock(m_mutex);
    return (m_pendingInterruptions > 0 && !m_discardAsked) || ((m_failure || m_heldForResolution) && !m_discarded);
}

bool CaptureJournal::hasWrittenAudio() const
{
    const std::lock_guard lock(m_mutex);
    return m_hasWrittenAudio;
}

std::exception_ptr CaptureJournal::failure() const
{
    const std::lock_guard lock(m_mutex);
    return m_failure;
}

void CaptureJournal::rethrowFailure() const
{
    if (const std::exception_ptr recorded = failure())
        std::rethrow_exception(recorded);
}

void CaptureJournal::fail(std::exception_ptr error)
{
    bool first = false;
    {
        const std::lock_guard lock(m_mutex);
        first = !m_failure;
        m_failure = std::move(error);
        m_accepting = false;
    }
    if (first && m_onFailure)
        m_onFailure();
}

void CaptureJournal::failOnError(const std::function<void()> &step)
{
    try {
        step();
    } catch (...) {
        fail(std::current_exception());
    }
}
