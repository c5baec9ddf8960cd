// SPDX-License-Identifier: GPL-3.0-or-later
// The renewal of the stream's access token while it runs: a token lives minutes, a recording
// longer. Every wait is a Scheduler::sleep, which counts through suspend, so a token that expired
// while the computer slept is renewed at once after it wakes.
#include "HostedStreamingSession.h"

#include <QuorvantisFoundation/Clock.h>
#include <QuorvantisFoundation/Scheduler.h>
#include <QuorvantisProduct/model/ProductError.h>
#include <QuorvantisProduct/model/ProductWorkTicket.h>

#include <algorithm>

namespace {

// Swaps the stream's token for a new one in three steps: wait until shortly before expiry, ask for
// a credential, send it to the service. scheduleRefresh starts runRefresh, which sleeps, polls
// until the session is ready and then calls renew once. The credential request and the service's
// confirmation each have a deadline task, kept in turn in m_authorizationDeadline. The coroutines
// hold the session weakly across their waits and read its shared state under m_lock. A failed
// renewal ends the whole session through fail, while a cancelled one ends quietly.
const char kRenewalFailed[] = "The hosted session could not be renewed. Sign in again.";

double secondsNow(const Scheduler &scheduler)
{
    return ReferenceDate::fromDateTime(scheduler.clock().currentDateTime()).secondsSinceReferenceDate;
}

} // namespace

// Replaces the renewal in progress, if there is one, with one timed for the new expiry. A token
// that expires 300 s after the renewal lead gives a delay of 300 s; one already 20 s inside the
// lead gives -20 s, which is raised to 1 s.
void HostedStreamingSession::scheduleRefresh(ReferenceDate expiresAt)
{
    using namespace std::chrono;
    const duration<double> untilRenewal(expiresAt.secondsSinceReferenceDate - double(kRenewalLead.count())
                                        - secondsNow(m_parts.scheduler));
    const nanoseconds delay = std::max<nanoseconds>(duration_cast<nanoseconds>(untilRenewal), seconds(1));

    const auto refresh = std::make_shared<HostedSessionTask>();
    std::shared_ptr<HostedSessionTask> previous;
    bool ended = false;
    {
        // The check for an outcome and the swap happen under one lock, so a session that has
        // already ended never receives a new refresh task.
        const Lock locked(m_lock);
        ended = m_outcome.has_value();
        if (!ended)
            previous = std::exchange(m_refreshTask, refresh);
    }
    // Cancelled out of the lock: a cancellation may resume what waits on it.
    if (previous)
        previous->cancel();
    if (ended)
        return;
    refresh->start(runRefresh(weak_from_this(), m_parts.scheduler, delay, refresh->token(),
                              ProductWorkTicket(m_parts.backgroundWork)));
}

QCoro::Task<void> HostedStreamingSession::runRefresh(std::weak_ptr<HostedStreamingSession> weak, Scheduler &scheduler,
                                                     std::chrono::nanoseconds delay, CancellationToken cancellation,
                                                     ProductWorkTicket ticket)
{
    try {
        QCoro::Task<void> slept = scheduler.sleep(delay, cancellation);
        co_await slept;
        // The service takes session.authorize only once it is ready.
        for (;;) {
            // The strong reference lasts for one pass only. The polling has no limit of its own:
            // it stops when the session is ready, has an outcome or is gone, or when the task is
            // cancelled.
            std::shared_ptr<HostedStreamingSession> session = weak.lock();
            if (!session)
                break;
            bool ready = false;
            {
                const Lock locked(session->m_lock);
                if (session->m_outcome)
                    break;
                ready = session->m_ready;
            }
            if (ready) {
                session.reset();
                QCoro::Task<void> renewing = renew(weak, cancellation);
                co_await renewing;
                // One run renews once. A further renewal needs another call of scheduleRefresh
                // with the new expiry.
                break;
            }
            // Held weakly while it waits.
            session.reset();
            QCoro::Task<void> polled = scheduler.sleep(kReadyPollInterval, cancellation);
            co_await polled;
        }
    } catch (const CancellationError &) {
    }
    // The ticket is given back with this frame, however the renewal ended.
    Q_UNUSED(ticket);
}

// Returns once session.authorize has been sent, not once it is confirmed; from then on the second
// deadline watches for the answer. With a timeout of T for each deadline, a slow renewal can take
// up to about 2T before the session fails.
QCoro::Task<void> HostedStreamingSession::renew(std::weak_ptr<HostedStreamingSession> weak,
                                                CancellationToken cancellation)
{
    try {
        // The credential gets the time the service gets for its confirmation: the stream's token
        // runs out while nothing answers.
        const auto answering = std::make_shared<HostedSessionTask>();
        {
            const std::shared_ptr<HostedStreamingSession> session = alive(weak);
            {
                const Lock locked(session->m_lock);
                if (session->m_outcome)
                    co_return;
                session->m_authorizationDeadline = answering;
            }
            answering->start(runCredentialDeadline(weak, session->m_parts.scheduler, answering->token()));
        }
        QCoro::Task<HostedAccessCredential> asking = renewedCredential(weak, cancellation);
        const HostedAccessCredential credential = co_await asking;
        answering->cancel();
        // A cancelled renewal stops here, before it marks a token as pending in the session.
        cancellation.throwIfCancelled();

        const auto deadline = std::make_shared<HostedSessionTask>();
        std::shared_ptr<HostedSocket> socket;
        {
            const std::shared_ptr<HostedStreamingSession> session = alive(weak);
            {
                const Lock locked(session->m_lock);
                if (session->m_outcome)
                    co_return;
                // The flag and the token are set together, since runAuthorizationDeadline needs
                // both to tell whether this very token is still unconfirmed.
                session->m_authorizationExpected = true;
                session->m_pendingAuthorizationToken = credential.token;
                // The credential's deadline was cancelled above; a previous confirmation's has
                // ended or was cancelled by its confirmation.
                session->m_authorizationDeadline = deadline;
                // Copied under the lock so that the send below needs neither the lock nor a strong
                // reference to the session.
                socket = session->m_socket;
            }
            if (!socket)
                throw ProductError(QString::fromLatin1(kRenewalFailed));
            // Armed before the message goes, so that a confirmation never comes before its deadline.
            deadline->start(runAuthorizationDeadline(weak, session->m_parts.scheduler, credential.token, deadline->token()));
        }
        QCoro::Task<void> sending = sendJSON(
            QJsonObject{{QStringLiteral("type"), QStringLiteral("session.authorize")},
                        {QStringLiteral("accessToken"), credential.token}},
            socket);
        co_await sending;
    } catch (const CancellationError &) {
        // Passed on to runRefresh, which swallows it; the handler below would treat it as a failed
        // renewal.
        throw;
    } catch (...) {
        // A renewal replaced by another, or a session that ended meanwhile, reports nothing.
        if (const std::shared_ptr<HostedStreamingSession> session = weak.lock(); session && !cancellation.isCancelled())
            session->fail(QString::fromLatin1(kRenewalFailed));
    }
}

QCoro::Task<HostedAccessCredential> HostedStreamingSession::renewedCredential(std::weak_ptr<HostedStreamingSession> weak,
                                                                              CancellationToken cancellation)
{
    std::optional<QString> current;
    TokenProvider tokenProvider;
    RenewalTokenProvider renewalTokenProvider;
    // Used again after the credential arrives, when the session may be gone, so the scheduler has
    // to outlive this wait.
    Scheduler *scheduler = nullptr;
    {
        const std::shared_ptr<HostedStreamingSession> session = alive(weak);
        tokenProvider = session->m_parts.tokenProvider;
        renewalTokenProvider = session->m_parts.renewalTokenProvider;
        scheduler = &session->m_parts.scheduler;
        const Lock locked(session->m_lock);
        current = session->m_authorizedToken;
    }
    // The renewal provider is told which token to replace, so it is used only when one has been
    // authorized; otherwise the ordinary token provider is asked.
    QCoro::Task<HostedAccessCredential> asking =
        renewalTokenProvider && current ? renewalTokenProvider(*current) : tokenProvider();
    HostedAccessCredential credential = co_await asking;
    cancellation.throwIfCancelled();
    const double shortest = secondsNow(*scheduler) + double(kShortestRenewedLifetime.count());
    // The lifetime must exceed the minimum: a token with exactly the shortest lifetime left is
    // refused. The negated comparison also refuses an expiry that is not a number. Getting the
    // current token back counts as a failure, because nothing was renewed.
    if (!(credential.expiresAt.secondsSinceReferenceDate > shortest) || credential.token.isEmpty()
        || credential.token == current)
        throw ProductError(QString::fromLatin1(kRenewalFailed));
    co_return credential;
}

// Unlike the confirmation's deadline, this one checks no state before failing the session, so
// renew has to cancel it as soon as the credential arrives.
QCoro::Task<void> HostedStreamingSession::runCredentialDeadline(std::weak_ptr<HostedStreamingSession> weak,
                                                                Scheduler &scheduler, CancellationToken cancellation)
{
    QCoro::Task<std::shared_ptr<HostedStreamingSession>> passed =
        afterDeadline(weak, scheduler, kAuthorizationTimeout, cancellation);
    const std::shared_ptr<HostedStreamingSession> session = co_await passed;
    if (session)
        session->fail(QStringLiteral("The hosted sign-in renewal did not answer in time. Your captured audio remains on "
                                     "this computer. Try again."));
}

QCoro::Task<void> HostedStreamingSession::runAuthorizationDeadline(std::weak_ptr<HostedStreamingSession> weak,
                                                                   Scheduler &scheduler, QString token,
                                                                   CancellationToken cancellation)
{
    QCoro::Task<std::shared_ptr<HostedStreamingSession>> passed =
        afterDeadline(weak, scheduler, kAuthorizationTimeout, cancellation);
    const std::shared_ptr<HostedStreamingSession> session = co_await passed;
    if (!session)
        co_return;
    bool unconfirmed = false;
    {
        const Lock locked(session->m_lock);
        // Comparing tokens keeps an old deadline harmless: if token A's deadline passes while
        // token B is pending, the session goes on.
        unconfirmed = session->m_authorizationExpected && session->m_pendingAuthorizationToken == token;
    }
    if (unconfirmed)
        session->fail(QString::fromLatin1(kRenewalFailed));
}
