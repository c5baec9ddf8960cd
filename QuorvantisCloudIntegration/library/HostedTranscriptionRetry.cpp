// SPDX-License-Identifier: GPL-3.0-or-later
// Transcribing a saved recording again in hosted mode: `core` keeps the Library side (its checks,
// the stored text, the event) and the retrier sends the saved audio to the service.
#include "HostedRecordingDriver.h"

#include "HostedIdentifier.h"

#include <QuorvantisCloudIntegration/retry/HostedTranscriptionRetrier.h>
#include <QuorvantisProduct/driver/PublicEngineDriver.h>
#include <QuorvantisProduct/model/ProductWorkTicket.h>
#include <QuorvantisProduct/model/TranscriptionRetryError.h>

namespace {

// Marks the driver's retry as running for as long as it lives, its work ticket held beside.
class HostedRetryInProgress {
public:
    // Takes the flag by reference, so the driver must outlive this object; the coroutine using it
    // holds a shared pointer to the driver for that reason.
    HostedRetryInProgress(bool &flag, std::shared_ptr<ProductWorkTracker> work)
        : m_ticket(std::move(work))
        , m_flag(flag)
    {
        m_flag = true;
    }
    // A copy would clear the flag on its own destruction while the retry was still running.
    HostedRetryInProgress(const HostedRetryInProgress &) = delete;
    HostedRetryInProgress &operator=(const HostedRetryInProgress &) = delete;
    // Runs on return and on exception alike. The flag is cleared before the ticket is released,
    // since members are destroyed after this body.
    ~HostedRetryInProgress() { m_flag = false; }

private:
    const ProductWorkTicket m_ticket;
    bool &m_flag;
};

} // namespace

std::optional<TranscriptionRetryEvidence> HostedRecordingDriver::transcriptionRetryEvidence() const
{
    return m_transcriptionRetrier->evidence();
}

QCoro::Task<void> HostedRecordingDriver::retryTranscription(QString id, ProductPreferences preferences,
                                                            OperationScope scope, CancellationToken cancellation)
{
    return transcribeSavedAudio(std::move(id), std::move(preferences), TranscriptionRetryIntent::recover,
                                std::move(scope), std::move(cancellation));
}

QCoro::Task<void> HostedRecordingDriver::retranscribe(QString id, ProductPreferences preferences, OperationScope scope,
                                                      CancellationToken cancellation)
{
    return transcribeSavedAudio(std::move(id), std::move(preferences), TranscriptionRetryIntent::retranscribe,
                                std::move(scope), std::move(cancellation));
}

// Both public entry points end here and differ only in the intent they pass. The core calls back
// for the text through the recognizer, and the retrier is told the result was applied only after
// the core has finished without throwing.
QCoro::Task<void> HostedRecordingDriver::transcribeSavedAudio(QString id, ProductPreferences preferences,
                                                              TranscriptionRetryIntent intent, OperationScope scope,
                                                              CancellationToken cancellation)
{
    enterCall(cancellation);
    // A stored refresh blocks the retry even if it is already cancelled, until its entry is reset.
    // In the other direction, refresh() refuses while the retry flag is set, so neither starts
    // during the other.
    if (!m_active || m_transcriptionRetryInProgress || m_refreshTask || !m_deletionTasks.isEmpty()
        || hasPendingDeletion(id))
        throw TranscriptionRetryError(TranscriptionRetryError::Kind::busy);
    // The new text replaces what a generated title would be made from.
    m_titleRefresh.stop(HostedIdentifier::key(id));

    const std::shared_ptr<HostedRecordingDriver> keep = shared_from_this();
    // Set before the first suspension, so a second call arriving while this one waits is refused
    // as busy. Declared after `keep`, it is destroyed first, while the driver is still alive.
    const HostedRetryInProgress running(m_transcriptionRetryInProgress, m_terminationWork);
    // Holds the driver weakly and remembers the current lifecycle, so a late answer can be
    // recognised as belonging to an ended session.
    PublicEngineDriver::Recognizer recognize = [driver = QPointer<HostedRecordingDriver>(this), lifecycle = m_lifecycle,
                                                preferences, intent](RecordingItem entry, CancellationToken token) {
        return recognizeSavedAudio(driver, lifecycle, std::move(entry), preferences, intent, std::move(token));
    };
    // `id` is passed without a move because it is needed again once the core is done.
    QCoro::Task<void> recovering =
        m_core->recoverTranscription(id, intent, std::move(recognize), std::move(scope), std::move(cancellation));
    co_await std::move(recovering);
    // Thrown, if at all, after `running` has let go.
    QCoro::Task<void> marking = m_transcriptionRetrier->markApplied(id);
    co_await std::move(marking);
}

// Static and given its arguments by value, so the coroutine does not depend on the lambda that
// started it or on the driver staying alive.
QCoro::Task<QString> HostedRecordingDriver::recognizeSavedAudio(QPointer<HostedRecordingDriver> driver, quint64 lifecycle,
                                                                RecordingItem entry, ProductPreferences preferences,
                                                                TranscriptionRetryIntent intent,
                                                                CancellationToken cancellation)
{
    if (!driver)
        throw CancellationError();
    QCoro::Task<QString> recognizing =
        driver->m_transcriptionRetrier->recognize(std::move(entry), std::move(preferences), intent, std::move(cancellation));
    QString text = co_await std::move(recognizing);
    // Checked again because the driver can go away or change lifecycle during recognition.
    // Throwing here keeps the text from reaching the core as a result.
    if (!driver || !driver->m_active || driver->m_lifecycle != lifecycle)
        throw CancellationError();
    co_return text;
}
