// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisCloudIntegration/auth/HostedAccessCredential.h>
#include <QuorvantisCloudIntegration/connection/HostedCredentialProviders.h>
#include <QuorvantisFoundation/Cancellation.h>
#include <QuorvantisProduct/account/AuthenticationHandoffStatus.h>
#include <QuorvantisProduct/account/NativeSignOutResult.h>
#include <QuorvantisProduct/account/ProductAccountUsage.h>
#include <QuorvantisProduct/model/ProductAccount.h>
#include <QuorvantisProduct/model/TranscriptionMode.h>

#include <QString>
#include <QUrl>

#include <qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

// What the application shell asks of the hosted account client: the account operations its hooks
// and the Library wiring run, and the callback URLs it is asked to open. CloudConnectionController
// is the one in the application; each operation is documented there. Main thread only.
class HostedAccountClient {
public:
    // Where a sign-in shows the broker's authorization page.
    enum class SignInBrowser {
        // A browser session the application runs for this sign-in over its own window.
        authenticationSession,
        // The user's default browser; its answer comes back as a URL the application is asked to open.
        defaultBrowser,
    };

    virtual ~HostedAccountClient() = default;

    virtual void updateContext(const QString &apiBase, TranscriptionMode mode) = 0;
    virtual QCoro::Task<ProductAccount> signIn(QString apiBase, SignInBrowser browser,
                                               CancellationToken cancellation = {}) = 0;
    virtual bool receiveOpenedURL(const QUrl &url) = 0;
    virtual void cancelSignIn(AuthenticationHandoffStatus::CancellationOrigin origin) = 0;
    virtual QCoro::Task<HostedAccessCredential> validCredential(QString apiBase,
                                                                std::optional<QString> replacingAccessToken,
                                                                CancellationToken cancellation = {}) = 0;
    virtual QCoro::Task<ProductAccount> restoreAccount(QString apiBase, CancellationToken cancellation = {}) = 0;
    virtual QCoro::Task<ProductAccount> restoreLocalAccount(QString apiBase, CancellationToken cancellation = {}) = 0;
    virtual QCoro::Task<QUrl> accountURL(QString apiBase, CancellationToken cancellation = {}) = 0;
    virtual QCoro::Task<ProductAccountUsage> accountUsage(QString apiBase, QString accountID,
                                                          CancellationToken cancellation = {}) = 0;
    virtual QCoro::Task<NativeSignOutResult> signOut(QString apiBase, CancellationToken cancellation = {}) = 0;
    virtual AuthenticationHandoffStatus authenticationHandoff() const = 0;
    // The two credential sources the hosted components of `apiBase` are given, each holding a
    // ticket of `backgroundWork` while it runs.
    virtual HostedCredentialProviders credentialProviders(const QString &apiBase,
                                                          std::shared_ptr<ProductWorkTracker> backgroundWork) = 0;
    // The window an in-app sign-in is shown over, none when there is none.
    virtual void setPresentationWindow(std::function<QWidget *()> window) = 0;
    // Told, with the API base (as typed) and the sentence, whenever the saved sign-in of the
    // context turns out unable to give access again: missing, revoked, refused by the broker, or
    // its renewal lost. Only a new sign-in mends that.
    using SignInLostHandler = std::function<void(const QString &apiBase, const QString &sentence)>;
    virtual void setOnSignInLost(SignInLostHandler handler) = 0;
    // Told when a call of the sign-in vault begins to wait for the user to unlock the keyring
    // (true) and when that wait ends (false); the client goes on meanwhile.
    virtual void setOnKeyringWait(std::function<void(bool waiting)> handler) = 0;
    // As the application ends: a call of the sign-in vault that waits for the keyring's unlock is
    // ended, its prompt left to the user, and awaited a short while; the vault serves no call after.
    virtual void closeVault() = 0;
};
