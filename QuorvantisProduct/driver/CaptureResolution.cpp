// SPDX-License-Identifier: GPL-3.0-or-later
// Saving an unresolved capture again, or discarding what its journal holds, and their guards.
#include "PublicEngineDriver.h"

#include <QuorvantisProduct/model/ProductError.h>
#include <QuorvantisProduct/model/ScopedWorkTicket.h>

#include <QFile>
#include <QPointer>

#include <cerrno>
#include <sys/stat.h>

namespace {

const QString kAudioNotChecked = QStringLiteral("The saved audio could not be checked. Its recovery copy was kept.");

int linkStatus(const QString &path)
{
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? 0 : errno;
}

} // namespace

bool PublicEngineDriver::savedCaptureAudioExists(const QUrl &audioURL, const QString &id) const
{
    validateHostedDeletion(id, audioURL);
    const int failure = (m_pathStatus ? m_pathStatus : PathStatus(&linkStatus))(audioURL.toLocalFile());
    if (failure == 0)
        return true;
    if (failure == ENOENT)
        return false;
    throw ProductError(kAudioNotChecked);
}

// Marks a capture resolution as running, with a work ticket, until it goes.
class PublicEngineDriver::RunningResolution {
public:
    explicit RunningResolution(PublicEngineDriver &driver)
        : m_ticket(driver.m_terminationWork)
        , m_driver(&driver)
    {
        driver.m_resolvingCapture = true;
    }
    RunningResolution(const RunningResolution &) = delete;
    RunningResolution &operator=(const RunningResolution &) = delete;
    // The mark goes before the ticket.
    ~RunningResolution()
    {
        if (m_driver)
            m_driver->m_resolvingCapture = false;
    }

private:
    const ScopedWorkTicket m_ticket;
    const QPointer<PublicEngineDriver> m_driver;
};

void PublicEngineDriver::requireCaptureResolutionReady() const
{
    if (!m_active || m_resolvingCapture || !m_terminationWork->isIdle() || (m_engine && !m_engine->canStartRecording())
        || m_preparingCapture || m_discardingCapture || m_recoveryTask.isValid())
        throw ProductUpdateError(ProductUpdateError::Kind::busy);
}

QCoro::Task<void> PublicEngineDriver::discardCaptureRecovery(OperationScope scope, CancellationToken cancellation)
{
    enterCall(cancellation);
    const std::shared_ptr<CaptureJournal> journal = m_captureJournal;
    if (!journal || !hasUnresolvedCapture())
        co_return;
    requireCaptureResolutionReady();
    const QPointer<PublicEngineDriver> self(this);
    const RunningResolution running(*this);

    const SharedTask<void> discarded(journal->discard());
    co_await discarded;
    if (self)
        send(DriverEvent::library(m_recordings, scope));
}
