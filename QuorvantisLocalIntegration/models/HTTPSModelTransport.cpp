// SPDX-License-Identifier: GPL-3.0-or-later
#include "HTTPSModelTransport.h"

#include "ModelInstallError.h"
#include "ModelFilePool.h"
#include "ModelTransfer.h"

#include <QuorvantisFoundation/BlockingPool.h>
#include <QuorvantisFoundation/Scheduler.h>
#include <QuorvantisPlatform/network/HttpTransferError.h>

#include <qcorofuture.h>

#include <utility>

// Downloads a model in one coroutine that owns its HTTP client and its ModelTransfer. The client
// hands every piece of the body to the transfer, which also gets the final status and finishes the
// file on the file pool. Cancellation is passed on to the client while the request runs. The
// callbacks refer to locals of the coroutine, so these must outlive the request.
HTTPSModelTransport::HTTPSModelTransport(std::shared_ptr<Scheduler> scheduler, Options options)
    : m_scheduler(std::move(scheduler))
    , m_options(std::move(options))
{
}

QCoro::Task<void> HTTPSModelTransport::download(LocalModelDownload model, QString destination, Progress progress,
                                                CancellationToken cancellation)
{
    // An install cancelled beforehand ends here, before a transfer or client is made.
    cancellation.throwIfCancelled();
    // The transport may be gone before the transfer ends: the frame keeps what it needs.
    const std::shared_ptr<Scheduler> scheduler = m_scheduler;
    const Options options = m_options;
    ModelTransfer transfer(model, std::move(destination), std::move(progress));
    HttpClient client(*scheduler);
    // Declared after the client and so destroyed before it, also when an exception leaves the
    // function.
    CancellationRegistration forwarded = cancellation.onCancel([&client] { client.cancel(); });

    HttpRequest request;
    request.url = model.source;
    request.timeout = options.transferLimit;
    request.idleTimeout = options.idleLimit;
    request.extraCertificateAuthorities = options.extraCertificateAuthorities;
    request.allowsRedirect = [&options](const QUrl &target) { return options.policy.allowsRedirect(target); };
    request.receiveBody = [&transfer](const HttpReplyHead &head, QByteArrayView piece) {
        return transfer.receive(head, piece);
    };
    int status = 0;
    try {
        QCoro::Task<HttpReply> sent = client.send(std::move(request));
        const HttpReply reply = co_await std::move(sent);
        status = reply.status;
    } catch (const HttpTransferError &error) {
        // Comes first so that a failure held by the transfer, which may be why the request broke
        // off, replaces the plain network error.
        transfer.rethrowFailure();
        if (error.errorCase() == HttpTransferError::Case::redirectRefused)
            throw ModelInstallError(ModelInstallError::Case::invalidResponse);
        throw;
    }
    // From here on the token no longer reaches the client, and finish() is not given it.
    forwarded.reset();
    // Flushing and moving a file of this size takes a while: not on the main thread.
    const QFuture<void> finished = modelFilePool().run([&transfer, status] { transfer.finish(status); });
    co_await finished;
}
