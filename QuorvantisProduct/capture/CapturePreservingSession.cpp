// SPDX-License-Identifier: GPL-3.0-or-later
#include "CapturePreservingSession.h"

#include <QuorvantisFoundation/Cancellation.h>
#include <QuorvantisFoundation/IsCancellation.h>
#include <QuorvantisFoundation/SharedTask.h>
#include <QuorvantisProduct/diagnostics/LocalTimingReportingSession.h>
#include <QuorvantisProduct/model/ScopedWorkTicket.h>

namespace {

using Stage = LocalTimingTrace::Stage;
using Outcome = LocalTimingTrace::Outcome;

// Does nothing without a trace, which is the case while the inner session is still being prepared.
void record(const std::shared_ptr<LocalTimingTrace> &trace, Stage stage)
{
    if (trace)
        trace->record(stage, 0);
}

} // namespace

CapturePreservingSession::CapturePreservingSession(Parts parts)
    : m_parts(std::move(parts))
{
}

void CapturePreservingSession::appendPCM(const QByteArray &chunk)
{
    // The journal comes first, so a chunk is already handed to it if the inner session throws.
    if (m_parts.journal)
        m_parts.journal->append(chunk);
    m_parts.session->appendPCM(chunk);
}

void CapturePreservingSession::inputEnded()
{
    if (m_parts.journal)
        m_parts.journal->inputEnded();
    m_parts.session->inputEnded();
}

void CapturePreservingSession::cancel()
{
    // Set before the inner session is cancelled: a finish() that fails because of that must
    // already read the capture as cancelled.
    m_cancelled = true;
    if (m_parts.journal)
        m_parts.journal->interrupt();
    m_parts.session->cancel();
    flushTrace(trace(), Outcome::cancelled);
}

QCoro::Task<RecordingProviderResult> CapturePreservingSession::finish(RecordingTranscriptionRequest request)
{
    // The callbacks live in this session: it stays alive until finish is done.
    const auto self = shared_from_this();
    const ScopedWorkTicket ticket(m_parts.backgroundWork);

    // The error is carried out of the handler because C++ allows no co_await inside a catch block,
    // and the cleanup below awaits.
    std::exception_ptr failure;
    try {
        QCoro::Task<RecordingProviderResult> transcribed = preserveAndTranscribe(request);
        RecordingProviderResult result = co_await transcribed;
        flushTrace(trace(), Outcome::finished);
        co_return result;
    } catch (...) {
        failure = std::current_exception();
    }

    // The settle may run a second time here; its own failure must not replace the capture's.
    try {
        // When retain() or the transcription threw, the settle in preserveAndTranscribe() was
        // never reached, so a terminal state is applied here, before the entry is marked.
        QCoro::Task<void> settled = settleClassification();
        co_await settled;
    } catch (...) {
    }
    m_parts.session->cancel();
    // An inner error that is no cancellation still counts as one after cancel(): the entry is
    // marked interrupted, while the caller gets the original error.
    const bool cancelled = isCancellation(failure) || m_cancelled;
    QCoro::Task<void> reported = m_parts.retention.failed(request.captureID, cancelled);
    co_await reported;
    flushTrace(trace(), cancelled ? Outcome::cancelled : Outcome::failed);
    std::rethrow_exception(failure);
}

QCoro::Task<RecordingProviderResult>
CapturePreservingSession::preserveAndTranscribe(RecordingTranscriptionRequest request)
{
    record(trace(), Stage::retentionStarted);
    QCoro::Task<void> retained = m_parts.retention.retain(request, m_parts.startedAt);
    co_await retained;
    record(trace(), Stage::retentionFinished);
    // Audio is durable by now. A capture cancelled during the retention leaves here, before the
    // journal is sealed or discarded.
    throwIfCancelled();

    if (m_parts.journal) {
        const SharedTask<void> sealed(m_parts.journal->seal());
        co_await sealed;
    }
    record(trace(), Stage::journalSealed);
    if (m_parts.journal) {
        // Discarded only after retain() has returned, so the audio is always held by the journal,
        // the Library entry or both.
        const SharedTask<void> discarded(m_parts.journal->discard());
        co_await discarded;
    }
    record(trace(), Stage::journalRetired);

    QCoro::Task<RecordingProviderResult> transcribed = m_parts.session->finish(request);
    RecordingProviderResult result = co_await transcribed;

    QCoro::Task<void> settled = settleClassification();
    co_await settled;
    // A cancel that arrived while the inner session was finishing drops the result it gave.
    throwIfCancelled();
    QCoro::Task<void> validated = m_parts.retention.validate();
    co_await validated;
    co_return result;
}

QCoro::Task<void> CapturePreservingSession::settleClassification()
{
    // This is a copy, so the boundary's lock is not held across the await below.
    const std::optional<LiveTranscriptionState> classification = m_parts.boundary->classification();
    if (!classification || !m_parts.retention.settleTranscriptionState)
        co_return;
    QCoro::Task<void> settled = m_parts.retention.settleTranscriptionState(*classification);
    co_await settled;
}

std::shared_ptr<LocalTimingTrace> CapturePreservingSession::trace() const
{
    return localTimingOf(*m_parts.session);
}

void CapturePreservingSession::flushTrace(const std::shared_ptr<LocalTimingTrace> &timing, LocalTimingTrace::Outcome outcome)
{
    // The trace is tested first: a cancel() that comes before any trace exists does not use up the
    // single flush.
    if (timing && !m_traceFlushed.exchange(true))
        timing->flush(outcome);
}

void CapturePreservingSession::throwIfCancelled() const
{
    if (m_cancelled)
        throw CancellationError();
}
