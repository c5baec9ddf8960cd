// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Header-only: it uses the hosted integration layer, which this folder's library does not link.

#include <QuorvantisCloudIntegration/connection/HostedAccountClient.h>
#include <QuorvantisFoundation/SharedTask.h>

#include <QList>
#include <QMap>
#include <QPromise>
#include <QStringList>

#include <exception>
#include <memory>
#include <utility>

// A hosted account client a test scripts operation by operation. Every asynchronous call is
// recorded with its arguments, then answers as its operation's Answer says: at once or once the
// test releases it, with the scripted value or error. Main thread only; completions need the
// event loop.
class FakeHostedAccountClient final : public HostedAccountClient {
public:
    enum class Operation {
        signIn,
        validCredential,
        restoreAccount,
        restoreLocalAccount,
        accountURL,
        accountUsage,
        signOut,
    };

    struct Call {
        Operation operation;
        QStringList arguments; // the API base first, then the operation's other texts
        std::optional<SignInBrowser> browser {};
    };

    // How the calls of one operation answer; read when a call answers, so a test may change it
    // while calls are held.
    struct Answer {
        bool holds = false; // until release()
        std::exception_ptr error {};
        ProductAccount account {};
        HostedAccessCredential credential {};
        QUrl url {};
        ProductAccountUsage usage {};
        NativeSignOutResult signOut = NativeSignOutResult::signedOut;
    };

    struct Context {
        QString apiBase;
        TranscriptionMode mode;
        bool operator==(const Context &) const = default;
    };

    Answer &answer(Operation operation) { return m_answers[operation]; }
    // Runs inside each call, before it answers.
    std::function<void(const Call &)> whenCalled;
    const QList<Call> &calls() const { return m_calls; }
    QList<Call> callsOf(Operation operation) const
    {
        QList<Call> matching;
        for (const Call &call : m_calls) {
            if (call.operation == operation)
                matching.append(call);
        }
        return matching;
    }
    qsizetype heldCalls(Operation operation) const { return m_held.value(operation).size(); }
    // Lets the oldest held call of `operation` answer; false when none is held.
    bool release(Operation operation)
    {
        QList<std::shared_ptr<QPromise<void>>> &held = m_held[operation];
        if (held.isEmpty())
            return false;
        held.takeFirst()->finish();
        return true;
    }

    QList<Context> contexts;
    QList<AuthenticationHandoffStatus::CancellationOrigin> cancelledSignIns;
    QList<QUrl> openedURLs;
    AuthenticationHandoffStatus handoff;
    std::function<QWidget *()> presentationWindow;

    void updateContext(const QString &apiBase, TranscriptionMode mode) override { contexts.append({apiBase, mode}); }
    bool receiveOpenedURL(const QUrl &url) override
    {
        openedURLs.append(url);
        return true;
    }
    void cancelSignIn(AuthenticationHandoffStatus::CancellationOrigin origin) override
    {
        cancelledSignIns.append(origin);
    }
    AuthenticationHandoffStatus authenticationHandoff() const override { return handoff; }
    void setPresentationWindow(std::function<QWidget *()> window) override { presentationWindow = std::move(window); }
    SignInLostHandler onSignInLost;
    void setOnSignInLost(SignInLostHandler handler) override { onSignInLost = std::move(handler); }
    std::function<void(bool)> onKeyringWait;
    void setOnKeyringWait(std::function<void(bool waiting)> handler) override { onKeyringWait = std::move(handler); }
    bool vaultClosed = false;
    void closeVault() override { vaultClosed = true; }
    // Sources over validCredential() below; the API bases they were made for are recorded.
    QStringList credentialBases;
    HostedCredentialProviders credentialProviders(const QString &apiBase, std::shared_ptr<ProductWorkTracker>) override
    {
        credentialBases.append(apiBase);
        return HostedCredentialProviders {
            .tokenProvider = [this, apiBase] { return validCredential(apiBase, std::nullopt); },
            .renewalTokenProvider = [this, apiBase](QString token) { return validCredential(apiBase, token); },
        };
    }

    QCoro::Task<ProductAccount> signIn(QString apiBase, SignInBrowser browser, CancellationToken = {}) override
    {
        return member(&Answer::account, answerCall(Call {Operation::signIn, QStringList(apiBase), browser}));
    }
    QCoro::Task<HostedAccessCredential> validCredential(QString apiBase, std::optional<QString> replacingAccessToken,
                                                        CancellationToken = {}) override
    {
        QStringList arguments(apiBase);
        if (replacingAccessToken)
            arguments.append(*replacingAccessToken);
        return member(&Answer::credential, answerCall(Call {Operation::validCredential, arguments}));
    }
    QCoro::Task<ProductAccount> restoreAccount(QString apiBase, CancellationToken = {}) override
    {
        return member(&Answer::account, answerCall(Call {Operation::restoreAccount, QStringList(apiBase)}));
    }
    QCoro::Task<ProductAccount> restoreLocalAccount(QString apiBase, CancellationToken = {}) override
    {
        return member(&Answer::account, answerCall(Call {Operation::restoreLocalAccount, QStringList(apiBase)}));
    }
    QCoro::Task<QUrl> accountURL(QString apiBase, CancellationToken = {}) override
    {
        return member(&Answer::url, answerCall(Call {Operation::accountURL, QStringList(apiBase)}));
    }
    QCoro::Task<ProductAccountUsage> accountUsage(QString apiBase, QString accountID, CancellationToken = {}) override
    {
        return member(&Answer::usage, answerCall(Call {Operation::accountUsage, QStringList {apiBase, accountID}}));
    }
    QCoro::Task<NativeSignOutResult> signOut(QString apiBase, CancellationToken = {}) override
    {
        return member(&Answer::signOut, answerCall(Call {Operation::signOut, QStringList(apiBase)}));
    }

private:
    // The `field` of the answer `answering` ends with.
    template<typename Value>
    static QCoro::Task<Value> member(Value Answer::*field, QCoro::Task<Answer> answering)
    {
        const Answer answer = co_await std::move(answering);
        co_return answer.*field;
    }

    QCoro::Task<Answer> answerCall(Call call)
    {
        const Operation operation = call.operation;
        m_calls.append(call);
        if (whenCalled)
            whenCalled(call);
        if (m_answers[operation].holds) {
            const auto hold = std::make_shared<QPromise<void>>();
            hold->start();
            m_held[operation].append(hold);
            const SharedTask<void> released = hold->future();
            co_await released;
        }
        const Answer answer = m_answers[operation];
        if (answer.error)
            std::rethrow_exception(answer.error);
        co_return answer;
    }

    QMap<Operation, Answer> m_answers;
    QList<Call> m_calls;
    QMap<Operation, QList<std::shared_ptr<QPromise<void>>>> m_held;
};
