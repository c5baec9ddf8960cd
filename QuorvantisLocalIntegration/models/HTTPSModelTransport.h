// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ModelDownloadPolicy.h"
#include "ModelDownloadTransport.h"

#include <QList>
#include <QSslCertificate>

#include <chrono>
#include <memory>

class Scheduler;

// Downloads a model over HTTPS with a client of its own for every transfer: a GET of the
// model's source with no proxy, cookie or cache, following only the redirects its policy allows.
class HTTPSModelTransport final : public ModelDownloadTransport {
public:
    struct Options {
        ModelDownloadPolicy policy = ModelDownloadPolicy::standard();
        // Trusted besides the system's authorities (a test's own); verification is never off.
        QList<QSslCertificate> extraCertificateAuthorities;
        std::chrono::milliseconds idleLimit = std::chrono::seconds(60);
        std::chrono::milliseconds transferLimit = std::chrono::seconds(1800);
    };

    // The scheduler times the whole transfer; the transport keeps it alive while it runs.
    HTTPSModelTransport(std::shared_ptr<Scheduler> scheduler, Options options);

    // A refused redirect, a status other than 200 and a file of another size end in
    // ModelInstallError; a broken or timed-out connection in HttpTransferError.
    QCoro::Task<void> download(LocalModelDownload model, QString destination, Progress progress,
                               CancellationToken cancellation) override;

private:
    std::shared_ptr<Scheduler> m_scheduler;
    Options m_options;
};
