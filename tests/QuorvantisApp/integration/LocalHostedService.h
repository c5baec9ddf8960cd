// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The hosted double on this computer, which the real executable trusts through the authority's
// PEM file (QUORVANTIS_LOOPBACK_CA_FILE), and sign-ins to it that land in the desktop's Secret
// Service as the application's own leave them.

#include <QuorvantisCloudIntegration/auth/CloudTokens.h>
#include <QuorvantisCloudIntegration/auth/SecretServiceTokenVault.h>
#include <QuorvantisFoundation/SystemScheduler.h>

#include <tests/QuorvantisCloudIntegration/CloudOutcome.h>
#include <tests/QuorvantisCloudIntegration/connection/CloudSignInFixture.h>
#include <tests/doubles/hosted/HostedDouble.h>
#include <tests/support/TestCertificates.h>

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>

#include <optional>

namespace application_control {

class LocalHostedService {
public:
    // The authority's PEM file is written into `folder`.
    explicit LocalHostedService(const QString &folder)
        : m_authorityFile(QDir(folder).filePath(QStringLiteral("hosted-ca.pem")))
    {
        QFile file(m_authorityFile);
        if (!file.open(QIODevice::WriteOnly) || file.write(TestCertificates::shared().authority.toPem()) <= 0)
            ADD_FAILURE() << "cannot write " << m_authorityFile.toStdString();
    }
    // The sign-ins are removed from the Secret Service.
    ~LocalHostedService() { SecretServiceTokenVault().deleteItem(CloudTokens::namespaceFor(api())); }
    LocalHostedService(const LocalHostedService &) = delete;
    LocalHostedService &operator=(const LocalHostedService &) = delete;

    APIBase api() const { return APIBase(hosted.apiBase()); }

    // An application environment with `dataHome` as XDG_DATA_HOME that trusts the double.
    QProcessEnvironment environment(const QString &dataHome) const
    {
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
        environment.insert(QStringLiteral("QUORVANTIS_LOOPBACK_CA_FILE"), m_authorityFile);
        return environment;
    }

    // Signs in through the default browser as the application's account client does, the callback
    // handed over in-process; the record lands in the Secret Service. The account, or none.
    std::optional<ProductAccount> signIn()
    {
        QObject context;
        SystemScheduler scheduler(&context);
        CloudSignInBrowser browser(scheduler);
        CloudConnectionController controller({
            .scheduler = &scheduler,
            .transport = CloudHTTP::session(scheduler, {TestCertificates::shared().authority}),
            .openExternalBrowser = browser.opener(),
        });
        controller.updateContext(hosted.apiBase(), TranscriptionMode::hosted);
        const SharedTask<ProductAccount> signingIn(
            controller.signIn(hosted.apiBase(), CloudConnectionController::SignInBrowser::defaultBrowser, {}));
        if (!runUntil([&] { return !browser.opened.isEmpty(); }, std::chrono::seconds(10)))
            return std::nullopt;
        controller.receiveOpenedURL(browser.awaitCallback());
        const CloudOutcome<ProductAccount> outcome = cloudOutcomeOf(signingIn);
        if (!outcome.value)
            ADD_FAILURE() << "the sign-in failed: " << outcome.productError();
        return outcome.value;
    }

    // The code exchanges the broker answered.
    qsizetype codeExchanges()
    {
        qsizetype exchanges = 0;
        for (const HttpStandIn::Request &request : hosted.server().find("POST", "/token")) {
            if (request.body.contains("grant_type=authorization_code"))
                ++exchanges;
        }
        return exchanges;
    }

    HostedDouble hosted {TestCertificates::shared().serverConfiguration};

private:
    QString m_authorityFile;
};

}
