// SPDX-License-Identifier: GPL-3.0-or-later
// Signs in to the hosted API at API_BASE (trusting the authority in the PEM file AUTHORITY for
// 127.0.0.1), saving the session in the desktop's secret store, then asks for a credential that
// renews it and waits for the renewal without end. With "crash-in-flight" it kills itself with
// SIGKILL right after the session was saved in flight, before the token request leaves. Writes
// "signed-in" and then "renewing" to standard output. The crash tests kill it and look at what it
// left in the store.
#include <QuorvantisCloudIntegration/auth/SecretServiceTokenVault.h>
#include <QuorvantisCloudIntegration/connection/CloudConnectionController.h>
#include <QuorvantisCloudIntegration/http/CloudHTTP.h>
#include <QuorvantisFoundation/DeferredLauncher.h>
#include <QuorvantisFoundation/SystemScheduler.h>

#include <QCoreApplication>
#include <QFile>

#include <csignal>
#include <cstdio>
#include <stdexcept>

namespace {

// The secret store's vault, which can end the process right after it saved an in-flight record.
class CrashingVault final : public CloudTokenStoring {
public:
    explicit CrashingVault(bool crashInFlight) : m_crashInFlight(crashInFlight) {}

    std::optional<QByteArray> load(const QString &authority) override { return m_vault.load(authority); }
    void save(const QByteArray &record, const QString &authority) override
    {
        m_vault.save(record, authority);
        if (m_crashInFlight && CloudTokens::decode(record).refreshState == RefreshState::inFlight)
            std::raise(SIGKILL);
    }
    void deleteItem(const QString &authority) override { m_vault.deleteItem(authority); }

private:
    SecretServiceTokenVault m_vault;
    bool m_crashInFlight;
};

// Where the broker sends a browser that opens `authorizationURL`: it answers at once with the
// callback address.
QCoro::Task<QUrl> callbackOf(CloudHTTPSession &browser, QUrl authorizationURL)
{
    HttpRequest request;
    request.url = std::move(authorizationURL);
    QCoro::Task<HttpReply> sending = browser.client().send(browser.prepared(std::move(request), 65536));
    const HttpReply reply = co_await std::move(sending);
    for (const auto &[name, value] : reply.headers) {
        if (name.compare("location", Qt::CaseInsensitive) == 0)
            co_return QUrl(QString::fromUtf8(value), QUrl::StrictMode);
    }
    throw std::runtime_error("the broker did not redirect the browser");
}

void say(const char *line)
{
    std::puts(line);
    std::fflush(stdout);
}

QCoro::Task<void> signInAndRenew(CloudConnectionController &controller, QString apiBase)
{
    QCoro::Task<ProductAccount> signingIn =
        controller.signIn(apiBase, CloudConnectionController::SignInBrowser::authenticationSession);
    co_await std::move(signingIn);
    say("signed-in");
    QCoro::Task<QString> current = controller.validAccessToken(apiBase);
    const QString accessToken = co_await std::move(current);
    say("renewing");
    QCoro::Task<HostedAccessCredential> renewing = controller.validCredential(apiBase, accessToken);
    co_await std::move(renewing);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() < 3 || arguments.size() > 4 || (arguments.size() == 4 && arguments[3] != QLatin1String("crash-in-flight"))) {
        std::fputs("usage: quorvantis-session-renewer API_BASE AUTHORITY [crash-in-flight]\n", stderr);
        return 2;
    }
    QFile pem(arguments[2]);
    if (!pem.open(QIODevice::ReadOnly)) {
        std::fputs("cannot read the authority\n", stderr);
        return 2;
    }
    const QList<QSslCertificate> authorities {QSslCertificate(pem.readAll())};
    const QString apiBase = arguments[1];

    SystemScheduler scheduler(&application);
    CloudHTTPSession browser(scheduler, authorities);
    CloudConnectionController controller(CloudConnectionController::Configuration {
        .scheduler = &scheduler,
        .transport = CloudHTTP::session(scheduler, authorities),
        .vault = std::make_shared<CrashingVault>(arguments.size() == 4),
        .authorization = [&browser](QUrl authorizationURL, QString, CancellationToken) {
            return callbackOf(browser, std::move(authorizationURL));
        },
    });
    controller.updateContext(apiBase, TranscriptionMode::hosted);

    launch(&application, [&controller, &application, apiBase]() -> QCoro::Task<void> {
        try {
            QCoro::Task<void> running = signInAndRenew(controller, apiBase);
            co_await std::move(running);
            std::fputs("the renewal ended\n", stderr);
        } catch (const std::exception &error) {
            std::fprintf(stderr, "failed: %s\n", error.what());
        }
        application.exit(1);
    });
    return application.exec();
}
