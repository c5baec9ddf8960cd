// SPDX-License-Identifier: GPL-3.0-or-later
// The browser step of a sign-in: showing the authorization page, the one resolution of the wait
// for its answer (the answer, the deadline, an invalidation or a failed start), and the URLs the
// application is asked to open.
#include "CloudBrowserSessionError.h"
#include "CloudConnectionController.h"
#include "DesktopBrowserSession.h"

#include <QuorvantisFoundation/DeferredLauncher.h>
#include <QuorvantisFoundation/MainThread.h>
#include <QuorvantisFoundation/Scheduler.h>
#include <QuorvantisProduct/model/ProductError.h>

#include <QApplication>
#include <QMainWindow>
#include <QWidget>

#include <utility>

namespace {

using Phase = AuthenticationHandoffStatus::Phase;

// Runs one browser sign-in at a time around a single promise, m_authorizationContinuation.
// authorize() stores it and opens either an in-app session or the external browser;
// finishAuthorization() takes it out for an answer, failAuthorization() for a failed start or the
// deadline. Each attempt carries its generation number, so a late answer to an older attempt
// settles nothing. Calls that leave this code, to the shell or a browser, may end the attempt
// before they return, which is why the generation is compared again after them. The controller's
// state is touched on the main thread.
void resolveWait(QPromise<QUrl> &continuation, const QUrl &callbackURL)
{
    continuation.addResult(callbackURL);
    continuation.finish();
}

void rejectWait(QPromise<QUrl> &continuation, std::exception_ptr error)
{
    continuation.setException(std::move(error));
    // setException() does not finish the future by itself, so this call has to follow it.
    continuation.finish();
}

std::exception_ptr productError(const char *message)
{
    return std::make_exception_ptr(ProductError(QString::fromUtf8(message)));
}

// The window an in-app sign-in is shown over when the shell names none: the active window, else
// the application's main window.
QWidget *applicationWindow()
{
    if (QWidget *const active = QApplication::activeWindow())
        return active;
    const QList<QWidget *> windows = QApplication::topLevelWidgets();
    for (QWidget *const window : windows) {
        if (qobject_cast<QMainWindow *>(window))
            return window;
    }
    return nullptr;
}

} // namespace

bool CloudConnectionController::receiveOpenedURL(const QUrl &url)
{
    Q_ASSERT(isMainThread());
    // An in-app session is offered the address first. If there is none, or it declines, the
    // external sign-in gets its turn; false in the end means that no sign-in took the address.
    if (const auto desktop = std::dynamic_pointer_cast<DesktopBrowserSession>(m_browser); desktop && desktop->offer(url))
        return true;
    return handleSignInCallback(url);
}

bool CloudConnectionController::handleSignInCallback(const QUrl &url)
{
    Q_ASSERT(isMainThread());
    // An address counts only while an external sign-in of the current generation still waits.
    // Otherwise it is left to the caller and no status changes.
    if (!m_externalAuthorization || m_externalAuthorization->generation != m_generation || !m_authorizationContinuation)
        return false;
    const ExternalAuthorization pending = *m_externalAuthorization;
    const std::optional<PKCERequest::CallbackOutcome> outcome =
        callbackAnswer(pending.request, pending.configuration, url);
    if (!outcome)
        return false;
    // A refusal is a proper answer too and ends the wait. It travels as cancelledLogin so that
    // finishAuthorization() records a cancellation and not some other failure.
    if (outcome->value() == PKCERequest::CallbackOutcome::Case::authorizationCode)
        return finishAuthorization(url, nullptr, pending.generation, currentDate());
    return finishAuthorization(std::nullopt,
                               std::make_exception_ptr(CloudBrowserSessionError(CloudBrowserSessionError::cancelledLogin)),
                               pending.generation, currentDate());
}

std::optional<PKCERequest::CallbackOutcome> CloudConnectionController::callbackAnswer(
    const PKCERequest &request, const CloudAuthConfiguration &configuration, const QUrl &url)
{
    try {
        // The check works on text, so the address is passed with its percent escapes kept: "%26"
        // inside a value must not turn into an "&" that splits the query.
        return request.callbackOutcome(url.toString(QUrl::FullyEncoded), configuration);
    } catch (const ProductError &refusal) {
        // Any page the user visits can open an address of the application's scheme: it must not
        // end the sign-in. The address may carry a code or a state, so only the reason is logged.
        qWarning("Sign-in: an opened address was left aside, the sign-in keeps waiting: %s",
                 qPrintable(refusal.description()));
        return std::nullopt;
    }
}

void CloudConnectionController::authorize(const QUrl &authorizationURL, const CloudAuthConfiguration &configuration,
                                          const PKCERequest &request, SignInBrowser browser, quint64 generation,
                                          const CancellationToken &cancellation,
                                          std::shared_ptr<QPromise<QUrl>> continuation)
{
    Q_ASSERT(isMainThread());
    // The attempt may have been cancelled or replaced before it got here. Its promise is then
    // settled directly and never stored, which leaves the continuation of a newer attempt
    // untouched.
    if (cancellation.isCancelled() || m_generation != generation) {
        settleAsCancelled(*continuation);
        return;
    }
    // Stored before any browser is opened, because an answer or an invalidation can arrive during
    // that very call and needs the promise to settle.
    m_authorizationContinuation = std::move(continuation);
    if (browser == SignInBrowser::authenticationSession) {
        presentAuthorization(authorizationURL, configuration, request, generation, cancellation);
        return;
    }

    // Set before the browser opens, so that handleSignInCallback() already has the request and
    // configuration to check an address against.
    m_externalAuthorization = ExternalAuthorization {request, configuration, generation};
    const bool opened = m_openExternalBrowser(authorizationURL);
    // Whoever changed these has resolved the wait already.
    if (m_generation != generation || !m_authorizationContinuation)
        return;
    // From here the wait ends through handleSignInCallback(), the deadline or an invalidation.
    browserStarted(opened, generation, "Your browser could not be opened. Try signing in again.");
}

void CloudConnectionController::presentAuthorization(const QUrl &authorizationURL,
                                                     const CloudAuthConfiguration &configuration,
                                                     const PKCERequest &request, quint64 generation,
                                                     const CancellationToken &cancellation)
{
    setHandoffPhase(Phase::preparingPresentation);
    QWidget *window = presentationWindow ? presentationWindow() : nullptr;
    // The shell's function may have started or dropped a sign-in. This attempt is then over, and
    // going on would write into the status of the newer one.
    if (m_generation != generation)
        return;
    // The continuation is stored by now, so a cancellation has to end the wait through
    // failAuthorization(); a bare return would leave the awaiter hanging.
    if (cancellation.isCancelled()) {
        failAuthorization(std::make_exception_ptr(CancellationError()));
        return;
    }
    if (!window)
        window = applicationWindow();

    // No source on X11 tells whether a window is covered: `windowOccluded` stays absent.
    m_authenticationHandoff.presentationPreparedAt = currentDate();
    m_authenticationHandoff.appActive = QGuiApplication::applicationState() == Qt::ApplicationActive;
    if (window) {
        m_authenticationHandoff.windowVisible = window->isVisible();
        m_authenticationHandoff.windowMiniaturized = window->isMinimized();
        // Qt knows a single active window, so the key and main flags are both filled from it and
        // always agree here.
        m_authenticationHandoff.windowKey = window->isActiveWindow();
        m_authenticationHandoff.windowMain = window->isActiveWindow();
    }
    Q_EMIT authenticationHandoffChanged(m_authenticationHandoff);

    std::shared_ptr<CloudBrowserSession> session;
    if (m_browserFactory) {
        try {
            // An exception from the factory becomes the error of the wait and does not escape to
            // the caller of authorize().
            session = m_browserFactory(authorizationURL, configuration.callbackScheme, browserCompletion(generation));
        } catch (...) {
            failAuthorization(std::current_exception());
            return;
        }
    } else {
        // Only the built-in session insists on a visible window that is not minimized. A factory
        // is called even when no window was found.
        if (!window || !window->isVisible() || window->isMinimized()) {
            failAuthorization(productError("Open Quorvantis to sign in, then try again."));
            return;
        }
        // Captures copies, since the session keeps this function beyond the call whose references
        // it was given. It only tests an address; settling the wait is left to the completion.
        const auto answersRequest = [request, configuration](const QUrl &url) {
            return callbackAnswer(request, configuration, url).has_value();
        };
        session = std::make_shared<DesktopBrowserSession>(authorizationURL, answersRequest,
                                                          browserCompletion(generation), m_openExternalBrowser);
    }

    // Stored before start(), so that receiveOpenedURL() can offer the session an address while
    // start() is still running. The local pointer keeps the session alive if m_browser is released
    // meanwhile.
    m_browser = session;
    const bool started = session->start();
    if (m_generation != generation || !m_authorizationContinuation)
        return;
    browserStarted(started, generation, "The sign-in window could not be opened.");
}

void CloudConnectionController::browserStarted(bool started, quint64 generation, const char *refusal)
{
    // Written before the result is examined, so that a refused start also leaves its outcome and
    // time in the status.
    m_authenticationHandoff.startAccepted = started;
    m_authenticationHandoff.startReturnedAt = currentDate();
    Q_EMIT authenticationHandoffChanged(m_authenticationHandoff);
    if (!started) {
        failAuthorization(productError(refusal));
        return;
    }
    setHandoffPhase(Phase::startAccepted);
    // The deadline begins with an accepted start, so time spent finding a window or opening the
    // browser does not count against the user.
    startBrowserDeadline(generation);
}

void CloudConnectionController::failAuthorization(std::exception_ptr error)
{
    // Taken out first, so that anything called back during releaseBrowser() finds no wait and
    // cannot settle the promise twice. With no continuation left, the browser is still released
    // but nothing is rejected.
    const std::shared_ptr<QPromise<QUrl>> continuation = std::exchange(m_authorizationContinuation, nullptr);
    releaseBrowser(true);
    if (continuation)
        rejectWait(*continuation, std::move(error));
}

CloudConnectionController::BrowserCompletion CloudConnectionController::browserCompletion(quint64 generation)
{
    return [self = QPointer<CloudConnectionController>(this), scheduler = &m_scheduler,
            generation](std::optional<QUrl> callbackURL, std::exception_ptr error) {
        // Taken when the browser answers, before the hop to the main thread, so that a busy main
        // thread does not shift the recorded time.
        const ReferenceDate receivedAt = ReferenceDate::fromDateTime(scheduler->clock().currentDateTime());
        // The generation is the one the session was made for, not the one current on arrival;
        // finishAuthorization() compares the two.
        postToMainThread(self, [callbackURL = std::move(callbackURL), error = std::move(error), generation,
                                receivedAt](CloudConnectionController &controller) {
            controller.finishAuthorization(callbackURL, error, generation, receivedAt);
        });
    };
}

bool CloudConnectionController::finishAuthorization(std::optional<QUrl> callbackURL, std::exception_ptr error,
                                                    quint64 generation, ReferenceDate receivedAt)
{
    Q_ASSERT(isMainThread());
    // If the session of generation 4 answers while m_generation is 5, the callback is recorded as
    // ignored and false is returned, and the wait of generation 5 goes on.
    const bool ignored = generation != m_generation || !m_authorizationContinuation;
    const std::optional<AuthenticationHandoffStatus::BrowserError> kind = browserErrorKind(error);
    m_authenticationHandoff.lastCallback = AuthenticationHandoffStatus::Callback {
        .operation = generation,
        .receivedAt = receivedAt,
        .ignored = ignored,
        .error = kind,
    };
    if (ignored) {
        Q_EMIT authenticationHandoffChanged(m_authenticationHandoff);
        return false;
    }
    m_authenticationHandoff.phase = Phase::callbackReceived;
    m_authenticationHandoff.updatedAt = currentDate();
    // Replaces callbackReceived before the signal below, so observers see the cancelled phase at
    // once. Other errors keep callbackReceived here.
    if (kind == AuthenticationHandoffStatus::BrowserError::cancelledLogin) {
        m_authenticationHandoff.cancellationOrigin = AuthenticationHandoffStatus::CancellationOrigin::browser;
        m_authenticationHandoff.phase = Phase::cancelled;
    }
    Q_EMIT authenticationHandoffChanged(m_authenticationHandoff);

    const std::shared_ptr<QPromise<QUrl>> continuation = std::exchange(m_authorizationContinuation, nullptr);
    // The browser has finished: nothing to cancel.
    releaseBrowser(false);
    // Success needs an address and no error; having neither is rejected as well. The awaiter gets
    // one general message, while the kind of the browser's error stays in lastCallback.
    if (callbackURL && !error)
        resolveWait(*continuation, *callbackURL);
    else
        rejectWait(*continuation, productError("Sign-in was cancelled or could not be completed."));
    return true;
}

void CloudConnectionController::startBrowserDeadline(quint64 generation)
{
    // Each wait gets a source of its own, so cancelling one deadline cannot stop a later one.
    m_browserDeadlineTask = CancellationSource();
    launch(this, [self = QPointer<CloudConnectionController>(this), generation, wait = m_waitForBrowserDeadline,
                  cancellation = m_browserDeadlineTask->token()] {
        return runBrowserDeadline(self, generation, wait, cancellation);
    });
}

// The parameters are taken by value, so the coroutine owns them across its suspension. It holds
// the controller only through the QPointer and does not keep it alive.
QCoro::Task<void> CloudConnectionController::runBrowserDeadline(QPointer<CloudConnectionController> self,
                                                                quint64 generation,
                                                                std::function<QCoro::Task<void>(CancellationToken)> wait,
                                                                CancellationToken cancellation)
{
    try {
        QCoro::Task<void> waiting = wait(cancellation);
        co_await std::move(waiting);
    } catch (...) {
        // A wait that throws, whether cancelled or failed, ends the deadline quietly; the sign-in
        // is not timed out by it.
        co_return;
    }
    // Released once the sign-in was answered or dropped.
    if (cancellation.isCancelled() || !self)
        co_return;
    CloudConnectionController &controller = *self;
    // The wait may run out just after the sign-in was answered or replaced. Without this test it
    // would mark a settled or newer attempt as timed out.
    if (controller.m_generation != generation || !controller.m_authorizationContinuation)
        co_return;
    controller.m_authenticationHandoff.cancellationOrigin = AuthenticationHandoffStatus::CancellationOrigin::deadline;
    controller.setHandoffPhase(Phase::timedOut);
    controller.failAuthorization(productError(
        "Sign-in timed out while waiting for your browser. Try again, or choose Open in browser during sign-in."));
}

std::optional<AuthenticationHandoffStatus::BrowserError>
CloudConnectionController::browserErrorKind(const std::exception_ptr &error)
{
    using BrowserError = AuthenticationHandoffStatus::BrowserError;
    // A null pointer must be caught here, since rethrowing it is undefined. It means that the
    // browser reported no error.
    if (!error)
        return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const CloudBrowserSessionError &browserError) {
        switch (browserError.code()) {
        case CloudBrowserSessionError::cancelledLogin:
            return BrowserError::cancelledLogin;
        case CloudBrowserSessionError::presentationContextMissing:
            return BrowserError::contextMissing;
        case CloudBrowserSessionError::presentationContextInvalid:
            return BrowserError::contextInvalid;
        // The error's constructor accepts any int, so a code outside the three named ones, such as
        // 7, ends up here, just as foreign exception types do below.
        default:
            return BrowserError::other;
        }
    } catch (...) {
        return BrowserError::other;
    }
}
