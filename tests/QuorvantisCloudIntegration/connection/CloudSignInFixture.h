// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CloudConnectionControllerAccess.h"

#include <QuorvantisCloudIntegration/auth/SecretServiceTokenVault.h>
#include <QuorvantisCloudIntegration/connection/CloudBrowserSessionError.h>
#include <QuorvantisCloudIntegration/http/CloudHTTP.h>
#include <QuorvantisFoundation/DeferredLauncher.h>

#include <tests/QuorvantisCloudIntegration/CloudOutcome.h>
#include <tests/doubles/hosted/FormFields.h>
#include <tests/doubles/hosted/HostedDouble.h>
#include <tests/support/FakeScheduler.h>
#include <tests/support/FakeSecretStore.h>
#include <tests/support/TestCertificates.h>

#include <QCoreApplication>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <memory>

// The user's default browser in a test: every page it is asked to open is fetched from the hosted
// double without following the broker's redirect, and the callback address the redirect names is
// kept for the test to hand to the application when it likes.
class CloudSignInBrowser {
public:
    explicit CloudSignInBrowser(Scheduler &scheduler)
        : m_transport(scheduler, {TestCertificates::shared().authority})
    {
    }
    // The pages still loading finish first: they write here.
    ~CloudSignInBrowser()
    {
        if (!runUntil([&] { return m_loading == 0; }, std::chrono::seconds(10)))
            ADD_FAILURE() << "the browser still loads a page";
    }

    // Whether the browser opens.
    bool opens = true;
    QList<QUrl> opened;
    QList<QUrl> callbacks;

    std::function<bool(const QUrl &)> opener()
    {
        return [this](const QUrl &url) {
            opened.append(url);
            if (opens) {
                ++m_loading;
                launch(QCoreApplication::instance(), [this, url] { return keepCallback(url); });
            }
            return opens;
        };
    }

    // The callback address the broker sends the browser to from `authorizationURL`.
    QCoro::Task<QUrl> follow(QUrl authorizationURL)
    {
        HttpRequest request;
        request.url = authorizationURL;
        QCoro::Task<HttpReply> sending = m_transport.client().send(m_transport.prepared(std::move(request), 65536));
        const HttpReply reply = co_await std::move(sending);
        for (const auto &[name, value] : reply.headers) {
            if (name.compare("location", Qt::CaseInsensitive) == 0)
                co_return QUrl(QString::fromUtf8(value), QUrl::StrictMode);
        }
        throw std::runtime_error("the broker did not redirect the browser");
    }

    // The callback the broker sent the latest opened page to, once it has answered.
    QUrl awaitCallback()
    {
        if (opened.isEmpty())
            throw std::runtime_error("the browser opened nothing");
        const QString state = QUrlQuery(opened.last()).queryItemValue(QStringLiteral("state"));
        std::optional<QUrl> found;
        runUntil([&] {
            for (const QUrl &callback : std::as_const(callbacks)) {
                if (QUrlQuery(callback).queryItemValue(QStringLiteral("state")) == state)
                    found = callback;
            }
            return found.has_value();
        }, std::chrono::seconds(10));
        if (!found)
            throw std::runtime_error("the browser got no callback");
        return *found;
    }

private:
    QCoro::Task<void> keepCallback(QUrl url)
    {
        try {
            QCoro::Task<QUrl> following = follow(url);
            callbacks.append(co_await std::move(following));
        } catch (const std::exception &error) {
            ADD_FAILURE() << "the browser could not load " << url.toString().toStdString() << ": " << error.what();
        }
        --m_loading;
    }

    CloudHTTPSession m_transport;
    int m_loading = 0;
};

// A browser session of the in-app sign-in that a test drives: it reports what the test tells it.
class CloudScriptedBrowserSession final : public CloudBrowserSession {
public:
    explicit CloudScriptedBrowserSession(CloudConnectionController::BrowserCompletion completion, bool starts = true)
        : completion(std::move(completion))
        , starts(starts)
    {
    }

    bool start() override { return starts; }
    void cancel() override { cancelled = true; }

    CloudConnectionController::BrowserCompletion completion;
    bool starts;
    bool cancelled = false;
};

// A controller on virtual time signing in against the hosted double, whose API base is the
// context, through a test browser, saving into a vault over a secret store in memory. Tests that
// need other parts of the configuration make the controller again with remake().
class CloudSignInFixture : public ::testing::Test {
public:
    using Access = CloudConnectionControllerAccess;
    using SignInBrowser = CloudConnectionController::SignInBrowser;
    using Phase = AuthenticationHandoffStatus::Phase;
    using Origin = AuthenticationHandoffStatus::CancellationOrigin;

    CloudSignInFixture() { remake({}); }
    // Lets the waits cancelled on the way end, as they do through the scheduler.
    ~CloudSignInFixture() override { scheduler.runPending(); }

    CloudConnectionController::Configuration configuration()
    {
        return CloudConnectionController::Configuration {
            .scheduler = &scheduler,
            .transport = CloudHTTP::session(scheduler, {TestCertificates::shared().authority}),
            .vault = vault,
            .openExternalBrowser = browser.opener(),
        };
    }

    // A new controller made with `change` applied to configuration(), its context the double's,
    // its phases recorded.
    void remake(const std::function<void(CloudConnectionController::Configuration &)> &change)
    {
        CloudConnectionController::Configuration made = configuration();
        if (change)
            change(made);
        controller = std::make_unique<CloudConnectionController>(std::move(made));
        controller->updateContext(hosted.apiBase(), TranscriptionMode::hosted);
        phases.clear();
        QObject::connect(controller.get(), &CloudConnectionController::authenticationHandoffChanged,
                         [this](const AuthenticationHandoffStatus &status) {
                             if (phases.isEmpty() || phases.last() != status.phase)
                                 phases.append(status.phase);
                         });
    }

    APIBase base() const { return APIBase(hosted.apiBase()); }
    ReferenceDate fakeNow() const { return ReferenceDate::fromDateTime(scheduler.clock().currentDateTime()); }

    SharedTask<ProductAccount> signIn(SignInBrowser kind, CancellationToken cancellation = {})
    {
        phases.clear();
        return SharedTask<ProductAccount>(controller->signIn(hosted.apiBase(), kind, std::move(cancellation)));
    }

    // Runs the loop until the sign-in waits for the browser's answer and its deadline runs: the one
    // timer of the controller's scheduler then, once the cancelled waits of earlier sign-ins, which
    // end through work posted to the scheduler, have ended.
    void awaitBrowser()
    {
        if (!runUntil([&] {
                scheduler.runPending();
                return controller->authenticationHandoff().phase == Phase::startAccepted && scheduler.pendingTimers() > 0;
            }, std::chrono::seconds(10)))
            throw std::runtime_error("the sign-in did not reach the browser");
    }

    // Signs in through the default browser and gives the record it saved.
    CloudTokens signedIn()
    {
        const SharedTask<ProductAccount> signingIn = signIn(SignInBrowser::defaultBrowser);
        awaitBrowser();
        controller->receiveOpenedURL(browser.awaitCallback());
        const CloudOutcome<ProductAccount> outcome = cloudOutcomeOf(signingIn);
        const std::optional<CloudTokens> saved = savedRecord();
        if (!outcome.value || !saved)
            throw std::runtime_error("the sign-in did not complete: " + outcome.productError());
        return *saved;
    }

    // Addresses that do not answer the sign-in whose callback is `callback`, each with its name: of
    // the application's scheme, as any page the user visits can open them, and another's.
    static QList<std::pair<const char *, QUrl>> foreignCallbacks(const QUrl &callback)
    {
        const auto withState = [&](const std::optional<QString> &state) {
            QUrlQuery query(callback);
            query.removeAllQueryItems(QStringLiteral("state"));
            if (state)
                query.addQueryItem(QStringLiteral("state"), *state);
            QUrl forged = callback;
            forged.setQuery(query);
            return forged;
        };
        QUrl otherScheme = callback;
        otherScheme.setScheme(QStringLiteral("other-app"));
        return {
            {"another state", withState(QString(43, QLatin1Char('A')))},
            {"no state", withState(std::nullopt)},
            {"another application's address", otherScheme},
        };
    }

    // The saved bytes for the double's base.
    std::optional<QByteArray> savedBytes() { return vault->load(CloudTokens::namespaceFor(base())); }

    // The saved record for the double's base, decoded.
    std::optional<CloudTokens> savedRecord()
    {
        const std::optional<QByteArray> bytes = savedBytes();
        return bytes ? std::optional(CloudTokens::decode(*bytes)) : std::nullopt;
    }

    HostedDouble hosted {TestCertificates::shared().serverConfiguration};
    FakeScheduler scheduler;
    std::shared_ptr<FakeSecretStore> store = std::make_shared<FakeSecretStore>();
    std::shared_ptr<CloudTokenStoring> vault = std::make_shared<SecretServiceTokenVault>(store);
    // Apart, so that the browser's requests put no timers on the controller's scheduler.
    FakeScheduler browserScheduler;
    CloudSignInBrowser browser {browserScheduler};
    std::unique_ptr<CloudConnectionController> controller;
    // The phases the handoff went through, each once in a row.
    QList<Phase> phases;
};
