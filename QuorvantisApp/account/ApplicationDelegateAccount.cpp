// SPDX-License-Identifier: GPL-3.0-or-later
// The delegate's account wiring: the hosted account client and the session's account hooks.
#include <QuorvantisApp/launch/ApplicationDelegate.h>
#include <QuorvantisApp/library/LibraryNamespace.h>
#include <QuorvantisCloudIntegration/connection/HostedAccountClient.h>
#include <QuorvantisFoundation/Cancellation.h>
#include <QuorvantisPlatform/desktop/UrlOpener.h>
#include <QuorvantisProduct/account/NativeSignOutError.h>
#include <QuorvantisProduct/hosted/HostedProviderCatalogStore.h>
#include <QuorvantisProduct/account/ProductAccountUsageController.h>
#include <QuorvantisProduct/model/APIBase.h>
#include <QuorvantisProduct/model/ProductError.h>
#include <QuorvantisProduct/model/ScopedWorkTicket.h>
#include <QuorvantisProduct/session/ProductSession.h>

#include <QMainWindow>

namespace {
using SignInBrowser = HostedAccountClient::SignInBrowser;

// openAccountPage() gives this one sentence for three cases: an address that may not be opened, no
// opener, and an opener that answers false.
const auto accountPageRefusal = QStringLiteral("The account page could not be opened. Try again.");

// The account page goes to the desktop's handler of its scheme, so only the addresses an API base
// may have are opened: HTTPS to a host, or HTTP to this computer.
bool isOpenableAccountPage(const QUrl &url)
{
    // Constructing an APIBase is the whole test: its constructor throws for an address it does not
    // accept, and the object itself is dropped.
    try {
        APIBase(url.toString(QUrl::FullyEncoded));
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

// The arguments are taken by value because a coroutine keeps its parameters in its frame, where
// references could dangle once it is suspended.
QCoro::Task<ProductAccountUsage> loadAccountUsage(QPointer<ApplicationDelegate> delegate,
                                                  std::weak_ptr<HostedAccountClient> client, QString apiBase,
                                                  QString accountID)
{
    // The strong pointer keeps the client alive until the request has ended, though the loader
    // itself holds it weakly.
    const std::shared_ptr<HostedAccountClient> cloud = client.lock();
    // The delegate is tested first, as the last condition reaches the session through it.
    if (!delegate || !cloud || delegate->session()->isPreparingToTerminate())
        throw CancellationError();
    // The ticket stays in the coroutine's frame across the await, so the request counts as the
    // session's background work until it returns or throws.
    const ScopedWorkTicket ticket(delegate->session()->backgroundWork());
    QCoro::Task<ProductAccountUsage> usage = cloud->accountUsage(apiBase, accountID);
    co_return co_await std::move(usage);
}

// Both sign-in hooks come here and differ in `browser` alone. The account is returned only if the
// delegate still exists and the API base still names the connection the sign-in began with.
QCoro::Task<ProductAccount> signInThroughClient(QPointer<ApplicationDelegate> delegate,
                                                std::shared_ptr<HostedAccountClient> cloud, SignInBrowser browser,
                                                std::function<void(QString authority)> recordAuthority)
{
    if (!delegate)
        throw CancellationError();
    delegate->bringMainWindowForward();
    // This is a copy, because the preferences can change during the await and the value from the
    // start is compared with them afterwards.
    const QString apiBase = delegate->session()->preferences().apiBase;
    QCoro::Task<ProductAccount> signingIn = cloud->signIn(apiBase, browser);
    ProductAccount account = co_await std::move(signingIn);
    // The delegate can go while the sign-in is awaited; the QPointer is then null and has to be
    // tested again before the session is reached.
    if (!delegate)
        throw CancellationError();
    // With base A at the start and base B now, the account belongs to A: it is dropped here, and
    // no authority is recorded for it.
    if (!LibraryNamespace::isSameConnection(delegate->session()->preferences().apiBase, apiBase))
        throw ProductError(QStringLiteral("The API connection changed during sign-in. Sign in to the current connection again."));
    // The authority is recorded before the account is returned, so accountAuthority() already
    // names its origin when the caller receives the account.
    recordAuthority(LibraryNamespace::authority(apiBase));
    co_return account;
}

QCoro::Task<void> openAccountPage(QPointer<ApplicationDelegate> delegate, std::shared_ptr<HostedAccountClient> cloud,
                                  UrlOpener *opener)
{
    if (!delegate)
        throw CancellationError();
    const QString apiBase = delegate->session()->preferences().apiBase;
    QCoro::Task<QUrl> fetching = cloud->accountURL(apiBase);
    const QUrl url = co_await std::move(fetching);
    // A session that became busy or a connection that changed during the fetch cancels the page,
    // so no browser opens over a capture or for the former connection.
    if (!delegate || delegate->session()->snapshot().isBusy()
        || !LibraryNamespace::isSameConnection(delegate->session()->preferences().apiBase, apiBase))
        throw CancellationError();
    // The order matters: the test stops at the first refusal, so open() is reached only with an
    // accepted address and an opener that is not null.
    if (!isOpenableAccountPage(url) || !opener || !opener->open(url))
        throw ProductError(accountPageRefusal);
}

QCoro::Task<NativeSignOutResult> signOutThroughClient(QPointer<ApplicationDelegate> delegate,
                                                      std::shared_ptr<HostedAccountClient> cloud)
{
    // Cancellation takes the sign-out's own error type here, unlike the CancellationError of the
    // other tasks.
    if (!delegate)
        throw NativeSignOutError(NativeSignOutError::Kind::cancelled);
    // The delegate is not used after this await, so it needs no second test.
    QCoro::Task<NativeSignOutResult> signingOut = cloud->signOut(delegate->session()->preferences().apiBase);
    co_return co_await std::move(signingOut);
}
}

// GCC 12 cannot follow QPointer's reference count through the many copies of `self` below and
// reports a use after free in QWeakPointer's copy constructor that cannot happen.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuse-after-free"
void ApplicationDelegate::configureCloud()
{
    // Without a factory m_cloud stays null, and the account hooks and receiveOpenedURL are left
    // unset.
    if (!m_services.makeAccountClient)
        return;
    m_cloud = m_services.makeAccountClient();
    // The hooks that sign in, sign out and open the account page hold the client strongly. The
    // usage loader and the cancel, status and URL hooks hold it weakly and cope with its absence.
    // The client's own callbacks capture `self` alone, since a strong pointer to the client there
    // would keep it alive through itself.
    const std::shared_ptr<HostedAccountClient> cloud = m_cloud;
    const std::weak_ptr<HostedAccountClient> weakCloud = m_cloud;
    const QPointer<ApplicationDelegate> self(this);

    m_session->accountUsage().setLoader([self, weakCloud](QString apiBase, QString accountID) {
        return loadAccountUsage(self, weakCloud, std::move(apiBase), std::move(accountID));
    });
    m_session->hostedProviders().setLoader(m_services.fetchHostedProviders);
    m_session->updateHostedProviderContext();
    m_cloud->setOnKeyringWait([self](bool waiting) {
        if (self)
            self->m_session->setWaitingForKeyring(waiting);
    });
    // A sign-in lost on a connection the user has since left says nothing about the current one,
    // so it is ignored.
    m_cloud->setOnSignInLost([self](const QString &apiBase, const QString &sentence) {
        if (self && LibraryNamespace::isSameConnection(self->m_session->preferences().apiBase, apiBase))
            self->m_session->loseHostedSignIn(sentence);
    });
    m_cloud->setPresentationWindow([self]() -> QWidget * {
        if (!self)
            return nullptr;
        self->bringMainWindowForward();
        return self->m_window.get();
    });

    const auto recordAuthority = [self](QString authority) {
        if (self)
            self->m_accountAuthority = std::move(authority);
    };
    m_session->signIn = [self, cloud, recordAuthority] {
        return signInThroughClient(self, cloud, SignInBrowser::authenticationSession, recordAuthority);
    };
    m_session->signInInBrowser = [self, cloud, recordAuthority] {
        return signInThroughClient(self, cloud, SignInBrowser::defaultBrowser, recordAuthority);
    };
    m_session->manageAccount = [self, cloud, opener = m_services.views.urlOpener] {
        return openAccountPage(self, cloud, opener);
    };
    m_session->onRecordingAccountRequired = [self] {
        if (self)
            self->bringMainWindowForward();
    };
    m_session->onCancelSignIn = [weakCloud](AuthenticationHandoffStatus::CancellationOrigin origin) {
        if (const std::shared_ptr<HostedAccountClient> client = weakCloud.lock())
            client->cancelSignIn(origin);
    };
    m_session->authenticationHandoff = [weakCloud] {
        const std::shared_ptr<HostedAccountClient> client = weakCloud.lock();
        return client ? client->authenticationHandoff() : AuthenticationHandoffStatus();
    };
    m_session->signOut = [self, cloud] { return signOutThroughClient(self, cloud); };
    // Answering false when the client is gone leaves the URL untaken, and applicationOpenURLs()
    // goes on to the next.
    receiveOpenedURL = [weakCloud](const QUrl &url) {
        const std::shared_ptr<HostedAccountClient> client = weakCloud.lock();
        return client && client->receiveOpenedURL(url);
    };
}
#pragma GCC diagnostic pop
