// SPDX-License-Identifier: GPL-3.0-or-later
// The server's entry, and the operation the router awaits to its end for the account: "account.signOut".
#include "ControlRouter.h"

#include "ControlEnvelope.h"
#include "ControlParameters.h"
#include "ControlSessionState.h"

#include <QuorvantisProduct/account/NativeSignOutError.h>
#include <QuorvantisProduct/session/ProductSession.h>

namespace {

const QString signOutOperation = QStringLiteral("account.signOut");

// A ControlFailure unchanged, a sign-out error with its own code and sentence, and anything else
// as a sign-out that could not start.
ControlFailure signOutFailure(const std::exception_ptr &error)
{
    // Rethrowing the stored exception lets the catch clauses sort it by type. The last clause also
    // takes exceptions that do not derive from std::exception, so none leaves this function.
    try {
        std::rethrow_exception(error);
    } catch (const ControlFailure &failure) {
        return failure;
    } catch (const NativeSignOutError &signOut) {
        return ControlFailure(signOut.code(), signOut.description());
    } catch (...) {
        return ControlFailure(ControlCode::signOutUnavailable,
            QStringLiteral("Native sign-out could not start. Preserve unsaved work and wait for other account or "
                           "recording operations."));
    }
}

}

QCoro::Task<ControlResponse> ControlRouter::handleAwaitingCompletion(ControlRequest request)
{
    // Each branch moves the request into a coroutine that takes it by value, so the request lives
    // in that coroutine's frame while it is suspended. The branch then returns, and the moved-from
    // request is not read again.
    if (request.operation == signOutOperation) {
        QCoro::Task<ControlResponse> signingOut = signOut(std::move(request));
        co_return co_await std::move(signingOut);
    }
    if (request.operation == QLatin1String("preferences.set")) {
        QCoro::Task<ControlResponse> setting = setPreferences(std::move(request));
        co_return co_await std::move(setting);
    }
    if (request.operation == QLatin1String("recording.start")
        || request.operation == QLatin1String("recording.cancel")) {
        QCoro::Task<ControlResponse> settling = answerOnceSettled(std::move(request));
        co_return co_await std::move(settling);
    }
    co_return handle(request);
}

QCoro::Task<ControlResponse> ControlRouter::signOut(ControlRequest request)
{
    std::exception_ptr failure;
    try {
        controlEnvelope::check(request);
        controlParameters::keys(request.parameters, {});
        // The checks stand before requestSignOut(), so a request that one of them refuses by
        // throwing has started no sign-out.
        controlSessionState::requireIdle(m_session);
        const SessionTask<NativeSignOutResult> signOut = m_session.requestSignOut();
        // An error thrown by the task arrives here and goes to the catch below. Being signed out
        // already counts as success: `signedOut` is true in both cases, and `alreadySignedOut`
        // tells them apart.
        const NativeSignOutResult result = co_await signOut.task;
        co_return ControlResponse::success(request.id, ControlValue::Object {
            { "signedOut", true },
            { "alreadySignedOut", result == NativeSignOutResult::alreadySignedOut },
            { "message", result.message() },
        });
    } catch (...) {
        // Keeps the exception beyond the catch block, where signOutFailure() sorts it.
        failure = std::current_exception();
    }
    co_return ControlResponse::failure(request.id, signOutFailure(failure));
}
