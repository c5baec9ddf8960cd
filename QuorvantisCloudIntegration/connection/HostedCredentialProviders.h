// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisCloudIntegration/auth/HostedAccessCredential.h>

#include <QString>

#include <qcorotask.h>

#include <functional>
#include <memory>

class CloudConnectionController;
class ProductWorkTracker;

// The two credential sources the application gives every hosted component (the stream, the
// retrier, the hosted Library driver), both over the controller's validCredential() for one API base.
// Each may be called from any thread: it takes a ticket of the work tracker at once, reaches the
// controller on the main thread (posted there from another thread), gives the credential or the
// error back on the calling thread and returns the ticket on every way out. Once the controller is
// gone a call ends in CancellationError.
struct HostedCredentialProviders {
    // A credential without a token to replace.
    std::function<QCoro::Task<HostedAccessCredential>()> tokenProvider;
    // A credential that replaces `token`, the one a server refused or a stream must renew.
    std::function<QCoro::Task<HostedAccessCredential>(QString token)> renewalTokenProvider;
    // Told the token a hosted call was just refused (a CloudHTTPSession's refusal observer): the
    // next credential of either source is a renewed one while the session still holds it.
    std::function<void(const QString &token)> credentialRefused {};
};

// Made on the main thread. `backgroundWork` may be null.
HostedCredentialProviders hostedCredentialProviders(CloudConnectionController &controller, const QString &apiBase,
                                                    std::shared_ptr<ProductWorkTracker> backgroundWork);
