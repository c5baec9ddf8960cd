// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "DriverEvent.h"
#include "OperationScope.h"
#include "ProductPreferences.h"
#include "RecordingItem.h"
#include "TranscriptionRetryEvidence.h"

#include <QuorvantisFoundation/Cancellation.h>

#include <QString>
#include <QUrl>
#include <qcorotask.h>

#include <functional>
#include <optional>

// The seam between the product session and whatever records, transcribes and keeps the Library.
// The session is the only caller (apart from a driver that wraps another and forwards to it); it
// calls every member on the main thread and learns everything the driver has to say through
// `onEvent`. Another member may be called while an asynchronous one is suspended, so each driver
// guards its own operations.
//
// Every asynchronous member completes on the main thread. It takes the caller's OperationScope,
// which the driver stamps onto every event the call causes, and a CancellationToken: a cancelled
// call ends with CancellationError, never as a failure. Any other failure is a UserFacingError
// whose sentence the session shows. Members after `clearPasteHistory` have defaults for drivers
// that do not provide them. The read-only members and `cancelBackgroundWork` never suspend.
class RecordingSessionDriver {
public:
    using EventCallback = std::function<void(const DriverEvent &)>;

    RecordingSessionDriver() = default;
    RecordingSessionDriver(const RecordingSessionDriver &) = delete;
    RecordingSessionDriver &operator=(const RecordingSessionDriver &) = delete;
    virtual ~RecordingSessionDriver() = default;

    // Set by the session when it adopts the driver and cleared when it retires it. Without a
    // callback nobody listens, and the driver reports nothing.
    const EventCallback &onEvent() const { return m_onEvent; }
    void setOnEvent(EventCallback callback) { m_onEvent = std::move(callback); }

    // Begins a capture with these preferences.
    virtual QCoro::Task<void> start(ProductPreferences preferences, OperationScope scope = {},
                                    CancellationToken cancellation = {}) = 0;
    virtual QCoro::Task<void> pause(OperationScope scope = {}, CancellationToken cancellation = {}) = 0;
    virtual QCoro::Task<void> resume(OperationScope scope = {}, CancellationToken cancellation = {}) = 0;
    // Finishes the capture and delivers its transcript.
    virtual QCoro::Task<void> stop(OperationScope scope = {}, CancellationToken cancellation = {}) = 0;
    // Abandons the capture.
    virtual QCoro::Task<void> discard(OperationScope scope = {}, CancellationToken cancellation = {}) = 0;

    // Brings the Library and the paste history up to date and reports them.
    virtual QCoro::Task<void> refresh(OperationScope scope = {}, CancellationToken cancellation = {}) = 0;
    // The edits report their result through `library` or `pasteHistory` events.
    virtual QCoro::Task<void> rename(QString id, QString title, OperationScope scope = {},
                                     CancellationToken cancellation = {}) = 0;
    virtual QCoro::Task<void> deleteRecording(QString id, OperationScope scope = {},
                                              CancellationToken cancellation = {}) = 0;
    virtual QCoro::Task<void> deletePasteReceipt(QString id, OperationScope scope = {},
                                                 CancellationToken cancellation = {}) = 0;
    virtual QCoro::Task<void> clearPasteHistory(OperationScope scope = {}, CancellationToken cancellation = {}) = 0;

    // The driver can play audio that is not a local file.
    virtual bool supportsRemotePlayback() const;
    // Where the session's player finds the audio of `recording`. By default: its audio URL when
    // that is a file URL of an existing file; otherwise ProductError.
    virtual QCoro::Task<QUrl> playbackURL(RecordingItem recording, OperationScope scope = {},
                                          CancellationToken cancellation = {});

    // The driver is being retired: stop its background work now.
    virtual void cancelBackgroundWork();

    // The Library holds entries that are not saved yet.
    virtual bool hasUnsavedRecordings() const;
    // A capture waits to be saved again (`retryCaptureSaving`) or discarded (`discardCaptureRecovery`).
    virtual bool hasUnresolvedCapture() const;
    // By default ProductUpdateError `unavailable`.
    virtual QCoro::Task<void> retryCaptureSaving(OperationScope scope = {}, CancellationToken cancellation = {});

    // The driver can transcribe a saved recording again.
    virtual bool supportsTranscriptionRetry() const;
    // The driver's record of its latest retry attempt.
    virtual std::optional<TranscriptionRetryEvidence> transcriptionRetryEvidence() const;
    // Recovers a failed or interrupted recording from its saved audio. By default
    // TranscriptionRetryError `unavailable`.
    virtual QCoro::Task<void> retryTranscription(QString id, ProductPreferences preferences,
                                                 OperationScope scope = {}, CancellationToken cancellation = {});
    // Replaces an existing transcript. By default TranscriptionRetryError `unavailable`.
    virtual QCoro::Task<void> retranscribe(QString id, ProductPreferences preferences, OperationScope scope = {},
                                           CancellationToken cancellation = {});
    // By default ProductUpdateError `unavailable`.
    virtual QCoro::Task<void> discardCaptureRecovery(OperationScope scope = {}, CancellationToken cancellation = {});

    // Nothing would be lost by quitting now. False by default: a driver that cannot tell is never
    // ready.
    virtual bool isReadyForApplicationTermination() const;
    // The application is asked to quit: a capture whose transcription waits on storage that may
    // never answer stops waiting soon, its audio kept. Nothing by default.
    virtual void limitWaitsForApplicationTermination();
    // Finishes what must be finished before the application quits, or refuses. By default
    // ProductUpdateError `cleanup`.
    virtual QCoro::Task<void> prepareForApplicationTermination(OperationScope scope = {},
                                                               CancellationToken cancellation = {});

protected:
    // Where each asynchronous member begins: on the main thread (checked in debug builds), with
    // CancellationError when the call was cancelled before it began.
    static void enterCall(const CancellationToken &cancellation);
    // Hands `event` to the current callback, if any. The callback may replace itself (the session
    // retiring this driver) while it runs.
    void send(const DriverEvent &event) const;

private:
    EventCallback m_onEvent;
};
