// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProductUpdaterCoordinator.h"

#include <QuorvantisFoundation/DeferredLauncher.h>
#include <QuorvantisProduct/model/ProductUpdateSafety.h>
#include <QuorvantisProduct/session/ProductSession.h>

namespace {
// Gates updates on the session's idle state. Requests from the views go down to the backend, and
// the updater's reports come back through foundUpdate(), postponeInstallation() and
// updateCycleFinished(), which store the new state and emit changed(). A postponed installation
// sits in m_pendingInstall while a coroutine looks at the session again and again; emptying that
// member, cancelling the token or destroying the coordinator ends the wait.
const auto updaterStartFailed = QStringLiteral("Updates are unavailable. Reinstall Quorvantis from its official release.");
const auto installationHeldBack = QStringLiteral("The update will install after current work finishes.");
const auto cycleFailed = QStringLiteral("The update could not be completed. Your current app has been kept.");
}

ProductUpdaterCoordinator::ProductUpdaterCoordinator(QObject *parent)
    : QObject(parent)
{
}

ProductUpdaterCoordinator::ProductUpdaterCoordinator(ProductSession &session, Scheduler &scheduler,
                                                     const BackendFactory &makeBackend, QObject *parent)
    : QObject(parent)
    , waitForIdle([&scheduler](CancellationToken token) { return scheduler.sleep(idlePollInterval, std::move(token)); })
    , m_session(&session)
{
    // The factory gets this object before m_isAvailable is set, so an updater that asks
    // admitUpdateCheck() while it starts is answered `busy`.
    BackendStart start = makeBackend(*this, session.isPreview());
    // A refused configuration leaves no message, unlike a failed start; in both cases m_backend
    // stays null and no polling begins.
    if (std::holds_alternative<UpdatesRefused>(start))
        return;
    if (std::holds_alternative<UpdaterStartFailed>(start)) {
        m_message = updaterStartFailed;
        return;
    }
    m_backend = std::move(std::get<std::unique_ptr<ProductUpdaterBackend>>(start));
    m_isAvailable = true;
    // Nothing else tells when canCheck() changes: the session's work and the updater's own state.
    m_availabilityObservation = scheduler.scheduleRepeating(availabilityPollInterval, [self = QPointer(this)] {
        if (self)
            self->pollAvailability();
    });
}

ProductUpdaterCoordinator::~ProductUpdaterCoordinator()
{
    // Cancelling makes the current pause end with false, so the waiting coroutine returns without
    // calling the installation.
    if (m_pendingInstallTask)
        m_pendingInstallTask->cancel();
    // A quit that still waits goes on to its reply now instead of sitting out the rest of its
    // pause.
    m_terminationWaitCancellation.cancel();
}

bool ProductUpdaterCoordinator::isAvailable() const
{
    return m_isAvailable;
}

std::optional<QString> ProductUpdaterCoordinator::message() const
{
    return m_message;
}

bool ProductUpdaterCoordinator::hasAvailableUpdate() const
{
    return m_isAvailable && m_availableUpdateVersion.has_value();
}

bool ProductUpdaterCoordinator::admitsUpdateCheck() const
{
    // The backend's canStartCheck() is left out on purpose: the updater also asks this before a
    // found update goes ahead, when its own cycle is running and canStartCheck() would be false.
    return m_isAvailable && !m_isWaitingToInstall && m_session && !m_session->isPreparingToTerminate()
        && m_session->isIdleForApplicationTermination();
}

bool ProductUpdaterCoordinator::canCheck() const
{
    return admitsUpdateCheck() && m_backend && m_backend->canStartCheck();
}

bool ProductUpdaterCoordinator::automaticallyChecks() const
{
    return m_backend && m_backend->checksAutomatically();
}

void ProductUpdaterCoordinator::setAutomaticallyChecks(bool checks)
{
    if (!m_session || m_session->isPreparingToTerminate() || !m_session->isIdleForApplicationTermination())
        return;
    if (m_backend)
        m_backend->setChecksAutomatically(checks);
    // Sent without a backend too, so that a control the user switched on reads false back.
    Q_EMIT changed();
}

void ProductUpdaterCoordinator::checkForUpdates()
{
    // A true canCheck() also proves that m_backend is set, so the call at the end needs no null
    // check.
    if (!canCheck()) {
        setMessage(ProductUpdateError(ProductUpdateError::Kind::busy).description());
        return;
    }
    // Cleared before the start, so that a message set during startUserCheck() is not wiped.
    setMessage(std::nullopt);
    m_backend->startUserCheck();
}

void ProductUpdaterCoordinator::admitUpdateCheck() const
{
    if (!admitsUpdateCheck())
        throw ProductUpdateError(ProductUpdateError::Kind::busy);
}

void ProductUpdaterCoordinator::foundUpdate(const QString &version)
{
    publish(m_availableUpdateVersion, version.isEmpty() ? std::nullopt : std::optional(version));
}

void ProductUpdaterCoordinator::clearAvailableUpdateVersion()
{
    publish(m_availableUpdateVersion, std::nullopt);
}

void ProductUpdaterCoordinator::postponeInstallation(std::function<void()> install)
{
    // The first installation wins; taking a second would start another waiting coroutine beside
    // the first.
    if (m_pendingInstall)
        return;
    // Stored before the launch, because installWhenIdle() gives up as soon as it finds no pending
    // installation.
    m_pendingInstall = std::move(install);
    publish(m_isWaitingToInstall, true);
    setMessage(installationHeldBack);
    CancellationSource cancellation;
    launch(this, [self = QPointer(this), token = cancellation.token()] { return installWhenIdle(self, token); });
    m_pendingInstallTask = std::move(cancellation);
}

// Static, with its state passed by value: the coroutine frame keeps its own weak pointer and
// token, since the coordinator may be destroyed during a pause.
QCoro::Task<void> ProductUpdaterCoordinator::installWhenIdle(QPointer<ProductUpdaterCoordinator> coordinator,
                                                             CancellationToken token)
{
    for (;;) {
        // Checked anew after each pause, as the coordinator may have gone or updateCycleFinished()
        // may have dropped the installation meanwhile.
        if (!coordinator || token.isCancelled() || !coordinator->m_pendingInstall)
            co_return;
        const ProductSession *session = coordinator->m_session;
        // A session that no longer exists does not count as idle, so nothing is installed without
        // one. With looks at 0, 250, 500 and 750 ms, work that ends at 600 ms is noticed at about
        // 750 ms.
        if (session && session->isIdleForApplicationTermination())
            break;
        QCoro::Task<bool> pausing = pauseForIdle(coordinator->waitForIdle, token);
        if (!co_await std::move(pausing))
            co_return;
    }
    // Moved into a local before the call, so the installation cannot run twice and stays alive
    // even if calling it destroys the coordinator. m_isWaitingToInstall remains true, which keeps
    // checks refused until updateCycleFinished() clears it.
    const std::function<void()> install = std::exchange(coordinator->m_pendingInstall, nullptr);
    coordinator->m_pendingInstallTask.reset();
    install();
}

QCoro::Task<bool> ProductUpdaterCoordinator::pauseForIdle(IdleWait wait, CancellationToken token)
{
    try {
        QCoro::Task<void> waiting = wait(std::move(token));
        co_await std::move(waiting);
    } catch (...) {
        // Any exception, not just a cancellation, becomes false here, so callers have one way to
        // see that the pause was cut short.
        co_return false;
    }
    co_return true;
}

void ProductUpdaterCoordinator::updateCycleFinished(bool failed)
{
    if (m_pendingInstallTask) {
        m_pendingInstallTask->cancel();
        m_pendingInstallTask.reset();
    }
    // Emptied as well as cancelled: a coroutine whose pause has already ended then finds nothing
    // to install at its next look.
    m_pendingInstall = nullptr;
    publish(m_isWaitingToInstall, false);
    // A cycle that did not fail keeps the found version and the current message, so
    // hasAvailableUpdate() can stay true afterwards.
    if (failed) {
        publish(m_availableUpdateVersion, std::nullopt);
        setMessage(cycleFailed);
    }
}

void ProductUpdaterCoordinator::setMessage(std::optional<QString> message)
{
    publish(m_message, std::move(message));
}

void ProductUpdaterCoordinator::pollAvailability()
{
    const bool availability = canCheck();
    // The stored value starts as false, so polls that give false, true, true, false emit twice. A
    // change that reverts between two polls goes unannounced.
    if (availability == m_previousAvailability)
        return;
    m_previousAvailability = availability;
    Q_EMIT changed();
}
