// SPDX-License-Identifier: GPL-3.0-or-later
// A saved recording transcribed again: its retained capture WAV goes through the live send loop in
// place of the microphone, and is proved unchanged before the session is finished.
#include "HostedStreamingSession.h"

#include <QuorvantisFoundation/BlockingPool.h>
#include <QuorvantisFoundation/Clock.h>
#include <QuorvantisFoundation/FileError.h>
#include <QuorvantisFoundation/Scheduler.h>
#include <QuorvantisFoundation/SharedTask.h>
#include <QuorvantisProduct/model/ProductError.h>
#include <QuorvantisProduct/model/TranscriptionRetryError.h>

#include <cerrno>
#include <stdexcept>
#include <thread>

#include <unistd.h>

namespace {

// Where the payload of a capture WAV begins.
constexpr off_t kSavedAudioPayloadOffset = 44;

TranscriptionRetryError savedAudioChanged()
{
    return TranscriptionRetryError(TranscriptionRetryError::Kind::changed);
}

// One read of at most `size` bytes at the file's position; an interrupted read is tried again.
QByteArray readSavedAudio(const FileDescriptor &file, qint64 size, const QString &path)
{
    QByteArray chunk(qsizetype(size), Qt::Uninitialized);
    ssize_t count = 0;
    do {
        count = ::read(file.get(), chunk.data(), size_t(size));
    } while (count < 0 && errno == EINTR);
    if (count < 0)
        throw FileError::fromErrno(QStringLiteral("read"), path, errno);
    chunk.truncate(qsizetype(count));
    return chunk;
}

} // namespace

QCoro::Task<RecordingProviderResult> HostedStreamingSession::finishSavedAudio(QUrl url,
                                                                              RetainedTranscriptionAudio fingerprint,
                                                                              CancellationToken cancellation)
{
    if (!m_parts.retryRecordingID || !m_parts.retrySourceByteLength
        || fingerprint.sourceByteLength() != *m_parts.retrySourceByteLength)
        throw savedAudioChanged();
    // The caller's handle may be the last one while it waits.
    const std::shared_ptr<HostedStreamingSession> self = shared_from_this();
    const CancellationRegistration cancelsSession = cancellation.onCancel([weak = weak_from_this()] {
        if (const auto session = weak.lock())
            session->cancel();
    });
    {
        // A thread of this stream's own: a run may hold it for half an hour.
        BlockingPool pool(QStringLiteral("hosted-saved-audio"), 1);
        const SharedTask<void> queued = pool.run([self, url, fingerprint, cancellation] {
            self->queueSavedAudio(url, fingerprint, cancellation);
        });
        co_await queued;
    }
    cancellation.throwIfCancelled();
    QCoro::Task<RecordingProviderResult> finishing = finish(savedAudioRequest(url, fingerprint.sourceByteLength()), cancellation);
    co_return co_await std::move(finishing);
}

RecordingTranscriptionRequest HostedStreamingSession::savedAudioRequest(const QUrl &url, qint64 payloadBytes) const
{
    return {
        .captureID = m_parts.configuration.captureID,
        .audioURL = url,
        .duration = std::chrono::duration<double>(double(payloadBytes) / 48.0 / 1000.0),
        .language = m_parts.configuration.language,
    };
}

void HostedStreamingSession::queueSavedAudio(const QUrl &url, const RetainedTranscriptionAudio &fingerprint,
                                             const CancellationToken &cancellation)
{
    // Here the waits for ready and for room would hold the very thread whose work ends them.
    if (QThread::currentThread() == m_schedulerThread)
        throw std::logic_error("saved audio must be queued off the session's thread");
    const Clock &clock = m_parts.scheduler.clock();
    const std::chrono::nanoseconds deadline = clock.now() + kSavedAudioTimeout;
    const auto goOn = [&] {
        cancellation.throwIfCancelled();
        if (clock.now() >= deadline)
            throw ProductError(QStringLiteral("The saved audio retry timed out."));
    };
    const FileDescriptor file = RetainedTranscriptionAudio::open(url);
    const QString path = url.toLocalFile();
    if (::lseek(file.get(), kSavedAudioPayloadOffset, SEEK_SET) < 0)
        throw FileError::fromErrno(QStringLiteral("read"), path, errno);
    for (qint64 remaining = fingerprint.sourceByteLength(); remaining > 0;) {
        goOn();
        const QByteArray chunk = readSavedAudio(file, std::min<qint64>(kChunkBytes, remaining), path);
        if (chunk.isEmpty() || chunk.size() % 2 != 0)
            throw savedAudioChanged();
        for (;;) {
            goOn();
            if (offerSavedChunk(chunk))
                break;
            std::this_thread::sleep_for(kSavedAudioRetryInterval);
        }
        remaining -= chunk.size();
    }
    // A file that grew, or whose bytes changed after they were read, is no longer the one asked for.
    if (!readSavedAudio(file, 1, path).isEmpty())
        throw savedAudioChanged();
    if (!(RetainedTranscriptionAudio(url, cancellation) == fingerprint))
        throw savedAudioChanged();
}

bool HostedStreamingSession::offerSavedChunk(const QByteArray &chunk)
{
    {
        const Lock locked(m_lock);
        if (m_outcome) {
            if (const auto *failure = std::get_if<std::exception_ptr>(&*m_outcome))
                std::rethrow_exception(*failure);
            throw savedAudioChanged();
        }
        if (m_inputFinished)
            throw savedAudioChanged();
        if (!m_ready || m_pendingBytes + chunk.size() > kMaximumPendingBytes)
            return false;
        m_pending.push_back(chunk);
        m_pendingBytes += chunk.size();
    }
    m_parts.scheduler.post([signal = m_signal] { signal->wake(); });
    return true;
}
