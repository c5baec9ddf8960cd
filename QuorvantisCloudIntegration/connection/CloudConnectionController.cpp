// SPDX-License-Identifier: GPL-3.0-or-later
#include "CloudConnectionController.h"

#include <QuorvantisCloudIntegration/auth/SecretServiceTokenVault.h>
#include <QuorvantisCloudIntegration/http/CloudHTTP.h>
#include <QuorvantisFoundation/MainThread.h>
#include <QuorvantisFoundation/PromisedWork.h>
#include <QuorvantisFoundation/Scheduler.h>
#include <QuorvantisProduct/model/APIBase.h>
#include <QuorvantisProduct/model/ProductError.h>

#include <QDesktopServices>

#include <mutex>
#include <utility>

namespace {

// How long the default deadline wait sleeps; a configured waitForBrowserDeadline replaces it
// altogether.
constexpr std::chrono::seconds kBrowserDeadline{300};

// Called from the initialiser list, where the reference has to be bound, so the pointer is checked
// before the members that depend on it are built.
Scheduler &requiredScheduler(Scheduler *scheduler)
{
    Q_ASSERT(scheduler);
    return *scheduler;
}

// The name of a context's API base: its normalised text, or the text as given when it does not
// parse.
QString contextKey(const QString &apiBase)
{
    try {
        // requireContext() compares this key with another base's absoluteString(), so two
        // spellings that normalise to the same text count as one context.
        return APIBase(apiBase).absoluteString();
    } catch (const ProductError &) {
        return apiBase;
    }
}

} // namespace

// The vault tells of its waits on its worker thread, which may outlive the controller: the relay
// posts them to the controller only while it is there.
struct CloudConnectionController::KeyringWaitRelay {
    // Guards `controller`, which the main thread sets and clears while the vault's worker reads
    // it.
    std::mutex mutex;
    CloudConnectionController *controller = nullptr;

    void tell(bool waiting)
    {
        // Held until the call is queued: the destructor needs the same mutex, so the controller
        // cannot go between the check and the posting. Qt drops a queued call whose receiver is
        // destroyed before it runs.
        const std::lock_guard lock(mutex);
        if (!controller)
            return;
        QMetaObject::invokeMethod(
            controller,
            [controller = controller, waiting] {
                // Set before the handler runs, so a handler that asks isWaitingForKeyring() gets
                // the new answer.
                controller->m_isWaitingForKeyring = waiting;
                if (controller->m_onKeyringWait)
                    controller->m_onKeyringWait(waiting);
            },
            Qt::QueuedConnection);
    }
};

std::shared_ptr<CloudTokenStoring>
CloudConnectionController::observedVault(std::shared_ptr<CloudTokenStoring> vault,
                                         const std::shared_ptr<KeyringWaitRelay> &relay)
{
    if (!vault)
        vault = std::make_shared<SecretServiceTokenVault>();
    // The observer shares ownership of the relay and never holds the controller, so a late report
    // still finds a live mutex.
    vault->setUnlockWaitObserver([relay](bool waiting) { relay->tell(waiting); });
    return vault;
}

// Members are initialised in the order the header declares them: the scheduler comes before the
// default transport that uses it, and the relay before the vault whose observer captures it.
CloudConnectionController::CloudConnectionController(Configuration configuration, QObject *parent)
    : QObject(parent)
    , m_scheduler(requiredScheduler(configuration.scheduler))
    , m_transport(configuration.transport ? std::move(configuration.transport) : CloudHTTP::session(m_scheduler))
    , m_keyringWaitRelay(std::make_shared<KeyringWaitRelay>())
    , m_vault(observedVault(std::move(configuration.vault), m_keyringWaitRelay))
    , m_authorization(std::move(configuration.authorization))
    , m_browserFactory(std::move(configuration.browserFactory))
    , m_openExternalBrowser(configuration.openExternalBrowser
                                ? std::move(configuration.openExternalBrowser)
                                : [](const QUrl &url) { return QDesktopServices::openUrl(url); })
    , m_waitForBrowserDeadline(configuration.waitForBrowserDeadline
                                   ? std::move(configuration.waitForBrowserDeadline)
                                   : [scheduler = &m_scheduler](CancellationToken cancellation) {
                                         // Captures the scheduler's address, not the controller,
                                         // so the scheduler must outlive every wait started here.
                                         return scheduler->sleep(kBrowserDeadline, std::move(cancellation));
                                     })
    , m_discoveryLifetime(std::chrono::duration_cast<std::chrono::nanoseconds>(configuration.discoveryLifetime))
{
    Q_ASSERT(isMainThread());
    const std::lock_guard lock(m_keyringWaitRelay->mutex);
    // Attached last, when every field is initialised; a wait told before this point is dropped by
    // tell().
    m_keyringWaitRelay->controller = this;
}

CloudConnectionController::~CloudConnectionController()
{
    // Runs before any member is destroyed. Once the lock is obtained no posting is under way, and
    // later ones find null.
    const std::lock_guard lock(m_keyringWaitRelay->mutex);
    m_keyringWaitRelay->controller = nullptr;
}

void CloudConnectionController::updateContext(const QString &apiBase, TranscriptionMode mode)
{
    Q_ASSERT(isMainThread());
    const QString key = contextKey(apiBase);
    // Repeating the current context changes nothing, so a running sign-in or renewal goes on.
    if (m_connection && m_connection->api == key && m_connection->mode == mode)
        return;
    // Changing only the mode gives true and keeps the wire cache, though the generation still
    // moves on. The first call has no context yet and gives false.
    const bool sameBase = m_connection && m_connection->api == key;
    invalidateAuthentication(sameBase, AuthenticationHandoffStatus::CancellationOrigin::context);
    m_connection = Connection {key, mode};
}

void CloudConnectionController::invalidateAuthentication(bool preserveWireCache,
                                                         AuthenticationHandoffStatus::CancellationOrigin origin)
{
    Q_ASSERT(isMainThread());
    // Remembered now because the flag is cleared below, before the signal that depends on it is
    // sent.
    const bool signInCancelled = m_isAuthenticating;
    if (signInCancelled) {
        m_authenticationHandoff.cancellationOrigin = origin;
        m_authenticationHandoff.phase = AuthenticationHandoffStatus::Phase::cancelled;
        m_authenticationHandoff.updatedAt = currentDate();
    }
    // An operation begun under generation 4 finds 5 when it resumes, and requireGeneration(4) ends
    // it.
    ++m_generation;
    m_configurations.clear();
    if (!preserveWireCache)
        m_wireCache = HostedWireCache {};
    // Out of the map before any of them hears of it, so that none sees itself still registered.
    std::map<QString, RefreshTask> renewals = std::exchange(m_refreshTasks, {});
    for (auto &[name, renewal] : renewals)
        renewal.cancellation.cancel();
    // Taken out before the browser is cancelled, so an answer the session gives while being
    // cancelled finds no wait to resolve.
    const std::shared_ptr<QPromise<QUrl>> continuation = std::exchange(m_authorizationContinuation, nullptr);
    releaseBrowser(true);
    m_isAuthenticating = false;

    // Every field is final: whoever hears of it now sees the controller as it stays.
    if (signInCancelled)
        Q_EMIT authenticationHandoffChanged(m_authenticationHandoff);
    if (continuation)
        settleAsCancelled(*continuation);
}

void CloudConnectionController::releaseBrowser(bool cancel)
{
    Q_ASSERT(isMainThread());
    // The member is emptied before the cancellation, so whatever reacts to it already finds no
    // deadline registered.
    if (std::optional<CancellationSource> deadline = std::exchange(m_browserDeadlineTask, std::nullopt))
        deadline->cancel();
    m_externalAuthorization.reset();
    // The local pointer keeps the session alive through cancel(), even though the member is
    // already null.
    const std::shared_ptr<CloudBrowserSession> browser = std::exchange(m_browser, nullptr);
    if (cancel && browser)
        browser->cancel();
}

CloudConnectionController &CloudConnectionController::resumed(const QPointer<CloudConnectionController> &self,
                                                              const CancellationToken &cancellation)
{
    // Checked first, and without touching the controller. Callers go on through the returned
    // reference, since their own `this` may be gone after a suspension.
    cancellation.throwIfCancelled();
    if (!self)
        throw CancellationError();
    return *self;
}

void CloudConnectionController::requireContext(const APIBase &base) const
{
    // Before the first updateContext() there is no context, and every base passes.
    if (m_connection && m_connection->api != base.absoluteString())
        throw CancellationError();
}

void CloudConnectionController::requireGeneration(quint64 generation) const
{
    if (m_generation != generation)
        throw CancellationError();
}

ReferenceDate CloudConnectionController::currentDate() const
{
    // Taken from the scheduler's clock, so handoff times follow the same clock source as its
    // waits.
    return ReferenceDate::fromDateTime(m_scheduler.clock().currentDateTime());
}
