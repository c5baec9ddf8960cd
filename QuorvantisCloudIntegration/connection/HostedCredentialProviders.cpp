// SPDX-License-Identifier: GPL-3.0-or-later
#include "HostedCredentialProviders.h"

#include "CloudConnectionController.h"

#include <QuorvantisFoundation/Cancellation.h>
#include <QuorvantisFoundation/MainThread.h>
#include <QuorvantisFoundation/SharedTask.h>
#include <QuorvantisProduct/model/ProductWorkTicket.h>

#include <QPointer>
#include <QPromise>

#include <optional>
#include <utility>

namespace {

// The controller's credential, asked on the main thread on a later turn of its loop. A controller
// gone by then leaves the promise abandoned, which ends the await in CancellationError.
SharedTask<HostedAccessCredential> postedCredential(const QPointer<CloudConnectionController> &controller,
                                                    const QString &apiBase, const std::optional<QString> &replacing)
{
    // After the return only the posted closure holds the promise, so dropping that closure unrun
    // is what abandons it.
    auto promise = std::make_shared<QPromise<HostedAccessCredential>>();
    // Taken before posting, since the main thread may settle the promise at once.
    SharedTask<HostedAccessCredential> answer(promise->future());
    postToMainThread(controller, [promise, apiBase, replacing](CloudConnectionController &alive) {
        SharedTask<HostedAccessCredential>::settle(alive.validCredential(apiBase, replacing), promise);
    });
    return answer;
}

// The parameters are values because the coroutine's frame must own them across its awaits,
// whatever becomes of the provider that called it.
QCoro::Task<HostedAccessCredential> credentialOf(QPointer<CloudConnectionController> controller, QString apiBase,
                                                 std::optional<QString> replacing,
                                                 std::shared_ptr<ProductWorkTracker> backgroundWork)
{
    // Lives in the coroutine's frame, so the work stays counted through the wait and is released
    // on an exception too.
    const ProductWorkTicket ticket(std::move(backgroundWork));
    // Away from the main thread the controller is not dereferenced here; the request is posted
    // instead.
    if (!isMainThread()) {
        const SharedTask<HostedAccessCredential> posted = postedCredential(controller, apiBase, replacing);
        co_return co_await posted;
    }
    // No await lies between this check and the call, so the controller cannot be deleted in
    // between on this thread.
    CloudConnectionController *const alive = controller.data();
    if (!alive)
        throw CancellationError();
    QCoro::Task<HostedAccessCredential> asking = alive->validCredential(std::move(apiBase), std::move(replacing));
    co_return co_await std::move(asking);
}

} // namespace

// The callbacks hold the controller through a QPointer and so do not keep it alive.
HostedCredentialProviders hostedCredentialProviders(CloudConnectionController &controller, const QString &apiBase,
                                                    std::shared_ptr<ProductWorkTracker> backgroundWork)
{
    Q_ASSERT(isMainThread());
    const QPointer<CloudConnectionController> guarded(&controller);
    return HostedCredentialProviders {
        .tokenProvider = [guarded, apiBase, backgroundWork] {
            // No token is being replaced here; the renewal provider below passes the one it wants
            // replaced.
            return credentialOf(guarded, apiBase, std::nullopt, backgroundWork);
        },
        .renewalTokenProvider = [guarded, apiBase, backgroundWork](QString token) {
            return credentialOf(guarded, apiBase, std::move(token), backgroundWork);
        },
        // Posted in order with the credentials asked after it from the same thread.
        .credentialRefused = [guarded, apiBase](const QString &token) {
            // Holds copies, because a posted call runs after the `token` reference may have ended.
            const auto note = [apiBase, token](CloudConnectionController &alive) { alive.noteRefusedAccessToken(apiBase, token); };
            if (!isMainThread())
                postToMainThread(guarded, note);
            else if (CloudConnectionController *const alive = guarded.data())
                note(*alive);
        },
    };
}
