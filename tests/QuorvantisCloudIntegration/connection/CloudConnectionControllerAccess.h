// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisCloudIntegration/connection/CloudConnectionController.h>

#include <tests/support/EventLoop.h>

#include <optional>

// The tests' view of the controller's private state and services. A sign-in is set up the way the
// browser sign-in leaves it while it waits for the browser's answer.
class CloudConnectionControllerAccess {
public:
    using Controller = CloudConnectionController;

    // Each invalidation raises this number by one. Work that carries an older value belongs to a
    // context or sign-in that has ended.
    static quint64 generation(const Controller &controller) { return controller.m_generation; }
    static bool isAuthenticating(const Controller &controller) { return controller.m_isAuthenticating; }
    // Gives nothing until the first updateContext(), which lets a test tell no context from one
    // whose text could not be parsed.
    static std::optional<QString> contextBase(const Controller &controller)
    {
        return controller.m_connection ? std::optional(controller.m_connection->api) : std::nullopt;
    }
    static HostedWireCache &wireCache(Controller &controller) { return controller.m_wireCache; }
    static bool cachesConfiguration(const Controller &controller, const QString &apiBase)
    {
        return controller.m_configurations.contains(apiBase);
    }
    static std::size_t renewals(const Controller &controller) { return controller.m_refreshTasks.size(); }
    // True while any one of the three is left, so a false result proves that the browser, its
    // deadline and the external authorization are all gone.
    static bool hasBrowserState(const Controller &controller)
    {
        return controller.m_browser || controller.m_browserDeadlineTask || controller.m_externalAuthorization;
    }

    // A sign-in of the current generation waiting for `browser`, with a running browser deadline;
    // gives the wait and the deadline's token.
    struct PendingSignIn {
        SharedTask<QUrl> authorization;
        CancellationToken deadline;
    };
    // Writes the private fields directly and does not call start() on the browser. A null browser
    // is accepted, for tests that do not look at its cancellation.
    static PendingSignIn waitForBrowser(Controller &controller, std::shared_ptr<CloudBrowserSession> browser)
    {
        // Read once, so the three times in the handoff are equal and a later updatedAt stands out
        // as a change.
        const ReferenceDate now = controller.currentDate();
        controller.m_isAuthenticating = true;
        // The operation is the current generation, which ties this handoff to the sign-in that
        // began under it.
        controller.m_authenticationHandoff = AuthenticationHandoffStatus {
            .operation = controller.m_generation,
            .phase = AuthenticationHandoffStatus::Phase::startAccepted,
            .startedAt = now,
            .updatedAt = now,
            .startReturnedAt = now,
            .startAccepted = true,
        };
        controller.m_authorizationContinuation = std::make_shared<QPromise<QUrl>>();
        // A QPromise has to be started before its future counts as running; the wait then stays
        // open until the controller finishes the promise.
        controller.m_authorizationContinuation->start();
        controller.m_browser = std::move(browser);
        // This is a bare cancellation source and nothing here schedules an expiry. Tests can see
        // the deadline being cancelled, but it does not run out by itself.
        controller.m_browserDeadlineTask = CancellationSource();
        controller.m_externalAuthorization =
            Controller::ExternalAuthorization {{}, {}, controller.m_generation};
        // The future and the token are taken now because an invalidation clears the controller's
        // own members, while these copies still show how the wait and the deadline ended.
        return {SharedTask<QUrl>(controller.m_authorizationContinuation->future()),
                controller.m_browserDeadlineTask->token()};
    }

    static void registerRenewal(Controller &controller, const QString &name, SharedTask<CloudTokens> task,
                                CancellationSource cancellation)
    {
        // A second registration under the same name replaces the first without cancelling it, so
        // use a separate name for each renewal that should run.
        controller.m_refreshTasks.insert_or_assign(name, Controller::RefreshTask {std::move(task), std::move(cancellation)});
    }

    static void invalidate(Controller &controller, bool preserveWireCache,
                           AuthenticationHandoffStatus::CancellationOrigin origin)
    {
        controller.invalidateAuthentication(preserveWireCache, origin);
    }

    static bool isConnectionUnavailable(const std::exception_ptr &failure)
    {
        return Controller::isConnectionUnavailable(failure);
    }
    // Returns once the vault's thread has answered and the controller has gone on.
    static void removeMatching(Controller &controller, const CloudTokens &tokens, const APIBase &base)
    {
        // Blocks the test until the removal is complete, so the vault and the wire cache can be
        // checked on the next line.
        waitForTask(controller.removeMatching(tokens, base));
    }

    static SharedTask<CloudAuthConfiguration> discover(Controller &controller, const QString &apiBase,
                                                       CancellationToken cancellation = {})
    {
        return SharedTask<CloudAuthConfiguration>(controller.discover(apiBase, std::move(cancellation)));
    }
    static SharedTask<CloudAuthConfiguration> configuration(Controller &controller, const APIBase &base,
                                                            bool validAccess)
    {
        return SharedTask<CloudAuthConfiguration>(controller.configuration(base, validAccess, {}));
    }
    static SharedTask<CloudTokens> exchange(Controller &controller, const CloudAuthConfiguration &configuration,
                                            const QMap<QString, QString> &form)
    {
        return SharedTask<CloudTokens>(controller.exchange(configuration, form, {}));
    }
    // The generation comes from the caller and is not read here, so a test decides which one the
    // bootstrap belongs to.
    static SharedTask<ProductAccount> bootstrap(Controller &controller, const APIBase &base, const CloudTokens &tokens,
                                                quint64 generation)
    {
        return SharedTask<ProductAccount>(controller.bootstrap(base, tokens, generation, {}));
    }
};
