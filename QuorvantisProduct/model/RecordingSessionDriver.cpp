// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordingSessionDriver.h"

#include "ProductError.h"
#include "ProductUpdateSafety.h"
#include "TranscriptionRetryError.h"

#include <QuorvantisFoundation/MainThread.h>
#include <QuorvantisProduct/playback/PlaybackFileLook.h>

#include <QFileInfo>

// Supplies what a driver inherits when it leaves the optional members alone, plus two helpers for
// drivers. The queries answer no or nothing, and the two plain commands do nothing. The
// asynchronous defaults first pass through `enterCall`, so cancellation wins over their refusal;
// all but `playbackURL` then throw a typed error.
bool RecordingSessionDriver::supportsRemotePlayback() const
{
    return false;
}

QCoro::Task<QUrl> RecordingSessionDriver::playbackURL(RecordingItem recording, OperationScope,
                                                      CancellationToken cancellation)
{
    enterCall(cancellation);
    const std::optional<QUrl> audio = recording.audioURL;
    const auto unavailable = [] { return ProductError(QStringLiteral("Audio is not available for this recording.")); };
    // A remote address is refused here, so a driver that supports remote playback must override
    // this member.
    if (!audio || !audio->isLocalFile())
        throw unavailable();
    QCoro::Task<bool> looking = playback_file_look::run([path = audio->toLocalFile()] { return QFileInfo::exists(path); });
    const bool present = co_await std::move(looking);
    // Tested before the result of the look: a call cancelled meanwhile ends as cancelled, even
    // when the file is missing.
    cancellation.throwIfCancelled();
    if (!present)
        throw unavailable();
    co_return *audio;
}

void RecordingSessionDriver::cancelBackgroundWork()
{
}

bool RecordingSessionDriver::hasUnsavedRecordings() const
{
    return false;
}

bool RecordingSessionDriver::hasUnresolvedCapture() const
{
    return false;
}

QCoro::Task<void> RecordingSessionDriver::retryCaptureSaving(OperationScope, CancellationToken cancellation)
{
    enterCall(cancellation);
    throw ProductUpdateError(ProductUpdateError::Kind::unavailable);
    // Never reached, but it makes this function a coroutine. Without it the exception would leave
    // the call itself instead of reaching the caller through the awaited task. The refusals below
    // rely on the same thing.
    co_return;
}

bool RecordingSessionDriver::supportsTranscriptionRetry() const
{
    return false;
}

std::optional<TranscriptionRetryEvidence> RecordingSessionDriver::transcriptionRetryEvidence() const
{
    return std::nullopt;
}

QCoro::Task<void> RecordingSessionDriver::retryTranscription(QString, ProductPreferences, OperationScope,
                                                             CancellationToken cancellation)
{
    enterCall(cancellation);
    throw TranscriptionRetryError(TranscriptionRetryError::Kind::unavailable);
    co_return;
}

QCoro::Task<void> RecordingSessionDriver::retranscribe(QString, ProductPreferences, OperationScope,
                                                       CancellationToken cancellation)
{
    enterCall(cancellation);
    throw TranscriptionRetryError(TranscriptionRetryError::Kind::unavailable);
    co_return;
}

QCoro::Task<void> RecordingSessionDriver::discardCaptureRecovery(OperationScope, CancellationToken cancellation)
{
    enterCall(cancellation);
    throw ProductUpdateError(ProductUpdateError::Kind::unavailable);
    co_return;
}

bool RecordingSessionDriver::isReadyForApplicationTermination() const
{
    return false;
}

void RecordingSessionDriver::limitWaitsForApplicationTermination()
{
}

QCoro::Task<void> RecordingSessionDriver::prepareForApplicationTermination(OperationScope,
                                                                           CancellationToken cancellation)
{
    // A driver that lets the application quit has to override this as well as
    // `isReadyForApplicationTermination`, since both defaults refuse.
    enterCall(cancellation);
    throw ProductUpdateError(ProductUpdateError::Kind::cleanup);
    co_return;
}

void RecordingSessionDriver::enterCall(const CancellationToken &cancellation)
{
    Q_ASSERT(isMainThread());
    cancellation.throwIfCancelled();
}

void RecordingSessionDriver::send(const DriverEvent &event) const
{
    // A copy: the callback may clear or replace m_onEvent while it runs.
    const EventCallback callback = m_onEvent;
    // Calling an empty std::function throws std::bad_function_call, so an event sent while no
    // callback is set is dropped here.
    if (callback)
        callback(event);
}
