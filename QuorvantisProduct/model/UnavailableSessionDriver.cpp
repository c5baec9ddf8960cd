// SPDX-License-Identifier: GPL-3.0-or-later
#include "UnavailableSessionDriver.h"

#include "ProductError.h"

// Every member succeeds or fails at once, unless the call was cancelled.
QCoro::Task<void> UnavailableSessionDriver::succeed(CancellationToken cancellation)
{
    // This comes before the co_return, so an exception thrown here ends the task as failed instead
    // of completed.
    enterCall(cancellation);
    // Makes the function a coroutine even though it awaits nothing.
    co_return;
}

QCoro::Task<void> UnavailableSessionDriver::fail(QString message, CancellationToken cancellation)
{
    enterCall(cancellation);
    // Thrown inside the coroutine, so the error is stored in the task and reaches the caller when
    // it awaits, not at the call itself.
    throw ProductError(message);
    // Never reached, but without it the body would not be a coroutine and the throw would leave
    // directly from the call.
    co_return;
}

QCoro::Task<void> UnavailableSessionDriver::start(ProductPreferences preferences, OperationScope,
                                                  CancellationToken cancellation)
{
    // Loading is tested before the mode, so the user is told to wait instead of being sent to set
    // up something that may already be in place.
    if (m_reason == Reason::libraryLoading)
        return fail(QStringLiteral("Wait for the current app operation to finish before recording."), std::move(cancellation));
    // The preferences are read here, before the task is made; only the chosen sentence and the
    // token go into it.
    return fail(preferences.mode == TranscriptionMode::hosted
                    ? QStringLiteral("Sign in and connect your hosted transcription provider to start recording.")
                    : QStringLiteral("Choose an installed local speech model in Settings to start recording."),
                std::move(cancellation));
}

QCoro::Task<void> UnavailableSessionDriver::pause(OperationScope, CancellationToken cancellation)
{
    // With no recording to act on, pausing has nothing to do and counts as done; resume, stop and
    // discard answer alike.
    return succeed(std::move(cancellation));
}

QCoro::Task<void> UnavailableSessionDriver::resume(OperationScope, CancellationToken cancellation)
{
    return succeed(std::move(cancellation));
}

QCoro::Task<void> UnavailableSessionDriver::stop(OperationScope, CancellationToken cancellation)
{
    return succeed(std::move(cancellation));
}

QCoro::Task<void> UnavailableSessionDriver::discard(OperationScope, CancellationToken cancellation)
{
    return succeed(std::move(cancellation));
}

QCoro::Task<void> UnavailableSessionDriver::refresh(OperationScope, CancellationToken cancellation)
{
    return succeed(std::move(cancellation));
}

QCoro::Task<void> UnavailableSessionDriver::rename(QString, QString, OperationScope, CancellationToken cancellation)
{
    // Unlike the recording controls, this names a particular recording, and there is no Library to
    // find it in, so it fails for every id.
    return fail(QStringLiteral("The recording is not available."), std::move(cancellation));
}

QCoro::Task<void> UnavailableSessionDriver::deleteRecording(QString, OperationScope, CancellationToken cancellation)
{
    return fail(QStringLiteral("The recording is not available."), std::move(cancellation));
}

QCoro::Task<void> UnavailableSessionDriver::deletePasteReceipt(QString, OperationScope, CancellationToken cancellation)
{
    // The id is ignored: a receipt that is not held already counts as deleted.
    return succeed(std::move(cancellation));
}

QCoro::Task<void> UnavailableSessionDriver::clearPasteHistory(OperationScope, CancellationToken cancellation)
{
    return succeed(std::move(cancellation));
}

bool UnavailableSessionDriver::isReadyForApplicationTermination() const
{
    // No recording or Library work is ever held here, so quitting need not wait.
    return true;
}

QCoro::Task<void> UnavailableSessionDriver::prepareForApplicationTermination(OperationScope,
                                                                             CancellationToken cancellation)
{
    return succeed(std::move(cancellation));
}
