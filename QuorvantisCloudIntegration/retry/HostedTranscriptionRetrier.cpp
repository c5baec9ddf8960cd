// SPDX-License-Identifier: GPL-3.0-or-later
#include "HostedTranscriptionRetrier.h"

#include <QuorvantisFoundation/BackgroundWrites.h>
#include <QuorvantisFoundation/DeferredLauncher.h>
#include <QuorvantisFoundation/IsCancellation.h>
#include <QuorvantisFoundation/Scheduler.h>
#include <QuorvantisFoundation/SharedTask.h>
#include <QuorvantisFoundation/Uuid.h>
#include <QuorvantisProduct/model/ProductUpdateSafety.h>

#include <QPointer>

#include <exception>
#include <utility>

namespace {

using namespace std::chrono_literals;

constexpr auto kStreamWorkPoll = 10ms;

// Polls `work` until it is idle; an interrupted pause does not end the wait.
QCoro::Task<void> untilIdle(std::shared_ptr<ProductWorkTracker> work, Scheduler &scheduler)
{
    // The exception from a pause is swallowed so that the loop tests the tracker again; the wait
    // ends when the work does, not when a sleep is broken off.
    while (!work->isIdle()) {
        try {
            QCoro::Task<void> pause = scheduler.sleep(kStreamWorkPoll);
            co_await std::move(pause);
        } catch (...) {
        }
    }
}

} // namespace

// Takes the journal entries ready-made and reads nothing itself. Transport and scheduler are kept
// as references, so they must outlive their use here; the work tracker is shared, so a wait on it
// can hold it after the retrier is gone.
HostedTranscriptionRetrier::HostedTranscriptionRetrier(APIBase api, const QString &directory,
                                                       TranscriptionRetryJournal::Entries entries, TokenSource token,
                                                       RenewalSource renewal, CloudHTTPSession &transport,
                                                       Scheduler &scheduler, QObject *parent)
    : QObject(parent)
    , m_api(std::move(api))
    , m_directory(directory)
    , m_journal(directory)
    , m_token(std::move(token))
    , m_renewal(std::move(renewal))
    , m_transport(transport)
    , m_scheduler(scheduler)
    , m_streamWork(std::make_shared<ProductWorkTracker>())
    , m_entries(std::move(entries))
{
}

HostedTranscriptionRetrier::~HostedTranscriptionRetrier() = default;

// Runs performRecognition() and returns or rethrows only once the stream workers are idle. On
// cancellation it stops the session, asks the service to cancel the journaled attempt, joins the
// workers and throws CancellationError, even if a transcript had arrived.
QCoro::Task<QString> HostedTranscriptionRetrier::recognize(RecordingItem item, ProductPreferences preferences,
                                                           TranscriptionRetryIntent intent, CancellationToken cancellation)
{
    const QPointer<HostedTranscriptionRetrier> self(this);
    // Cleared first, so that markApplied() and the evidence cannot refer to an earlier run.
    m_pendingResult.reset();
    m_evidence.reset();
    std::exception_ptr failure;
    QString text;
    try {
        // The item is copied, not moved, because the cancel path below still needs its id.
        QCoro::Task<QString> running = performRecognition(item, std::move(preferences), intent, cancellation);
        text = co_await std::move(running);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        throw CancellationError();
    // Either sign is enough: the token itself, or a run that ended with a cancellation of its own.
    if (!cancellation.isCancelled() && !(failure && isCancellation(failure))) {
        QCoro::Task<void> joining = joinStreamWorkers();
        co_await std::move(joining);
        if (failure)
            std::rethrow_exception(failure);
        // Joining can take a while, and a cancellation during it is honoured: the finished text is
        // then dropped and the cancel path below runs.
        if (!cancellation.isCancelled())
            co_return text;
        if (!self)
            throw CancellationError();
    }

    // Cancelled: whatever the run came to is dropped.
    if (m_stream)
        m_stream->cancel();
    // The item goes by reference into another coroutine, which holds because this one keeps it in
    // its frame until the await ends.
    QCoro::Task<void> cancelling = cancelJournaledAttempt(item);
    co_await std::move(cancelling);
    if (self) {
        QCoro::Task<void> joining = joinStreamWorkers();
        co_await std::move(joining);
    }
    throw CancellationError();
}

// Does nothing for an id that does not parse or a recording without an entry. The entry itself
// stays in the journal, so the next run reads the attempt's state and decides whether to use its
// result or start a new one.
QCoro::Task<void> HostedTranscriptionRetrier::cancelJournaledAttempt(const RecordingItem &item)
{
    const std::optional<QUuid> id = parseUuid(item.id);
    if (!id)
        co_return;
    const auto entry = m_entries.constFind(uuidText(*id, UuidCase::Lower));
    if (entry == m_entries.cend())
        co_return;
    // Built before the await, after which the iterator must not be used again.
    const QString path = QStringLiteral("recordings/%1/transcription-retries/%2").arg(entry->recordingId,
                                                                                     entry->admission.attemptId);
    // Its own task, so that the caller's cancellation does not stop it.
    const SharedTask<void> cancelRequest = launch(this, [self = QPointer(this), path] { return sendCancelRequest(self, path); });
    try {
        co_await cancelRequest;
    } catch (...) {
        // A launch that never ran because the retrier went.
    }
}

QCoro::Task<void> HostedTranscriptionRetrier::sendCancelRequest(QPointer<HostedTranscriptionRetrier> self, QString path)
{
    try {
        if (!self)
            co_return;
        // A fresh token, because request() tests its token first and the caller's would stop the
        // cancel request before it was sent.
        QCoro::Task<QByteArray> sending = self->request(path, "DELETE", std::nullopt, CancellationToken());
        co_await std::move(sending);
    } catch (...) {
        // Neither the answer nor a failure is of interest: the caller is cancelled already.
    }
}

QCoro::Task<void> HostedTranscriptionRetrier::joinStreamWorkers()
{
    // Its own task, so that the caller's cancellation never shortens the wait.
    const SharedTask<void> joining = launch(this, [work = m_streamWork, &scheduler = m_scheduler] {
        // The task holds the tracker and the scheduler but not the retrier, so the polling does
        // not read its members.
        return untilIdle(work, scheduler);
    });
    co_await joining;
}

// Writes the whole set of entries through the directory's write queue and waits for at most
// journalWriteLimit. It does not touch m_entries; callers replace that after it returns without an
// error.
QCoro::Task<void> HostedTranscriptionRetrier::persist(TranscriptionRetryJournal::Entries entries)
{
    // The journal is copied with its writer: the write may outlive the retrier.
    const SharedTask<void> written(
        folderWrites(m_directory).perform([journal = m_journal, entries = std::move(entries)] { journal.write(entries); }));
    const auto timedOut = std::make_shared<bool>(false);
    // A future cancelled by its holder ends its await with CancellationError; the write goes on.
    const ScheduledTimer deadline = m_scheduler.schedule(journalWriteLimit, [future = written.future(), timedOut]() mutable {
        *timedOut = true;
        future.cancel();
    });
    try {
        co_await written;
    } catch (const CancellationError &) {
        // The flag tells the two causes apart: a cancellation from elsewhere passes through
        // unchanged, while one made by the timer becomes an error of its own. Left as it was, a
        // slow disk would send recognize() down its cancel path.
        if (!*timedOut)
            throw;
        throw library_audio_calls::notAnswering();
    }
}

// Notes in the journal that the pending result has been stored, which lets a later retranscription
// start a new attempt. It quietly does nothing unless the id, the pending result and the journaled
// attempt all agree.
QCoro::Task<void> HostedTranscriptionRetrier::markApplied(QString id)
{
    if (!m_pendingResult)
        co_return;
    const std::optional<QUuid> uuid = parseUuid(id);
    if (!uuid || uuidText(*uuid, UuidCase::Lower) != m_pendingResult->recordingID)
        co_return;
    const auto entry = m_entries.constFind(m_pendingResult->recordingID);
    // The entry may since belong to another attempt for the same recording; marking that one would
    // attach a revision it did not produce.
    if (entry == m_entries.cend() || entry->admission.attemptId != m_pendingResult->attemptID)
        co_return;
    const QPointer<HostedTranscriptionRetrier> self(this);
    // A copy, since the member can be reset or replaced while the write is awaited.
    const PendingResult marked = *m_pendingResult;
    TranscriptionRetryJournal::Entries applied = m_entries;
    applied[marked.recordingID].appliedResultRevision = marked.revision;
    QCoro::Task<void> writing = persist(applied);
    co_await std::move(writing);
    if (!self)
        throw CancellationError();
    // The mark takes effect in memory once it is on disk; a failed write leaves both it and the
    // pending result as they were, so the call can be repeated.
    m_entries = std::move(applied);
    // A later run may have begun meanwhile, with a pending result of its own.
    if (m_pendingResult == marked)
        m_pendingResult.reset();
}
