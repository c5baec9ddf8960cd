// SPDX-License-Identifier: GPL-3.0-or-later
#include "UpdateInstaller.h"

#include "StagedUpdate.h"

#include <QuorvantisFoundation/BlockingPool.h>
#include <QuorvantisFoundation/Cancellation.h>
#include <QuorvantisFoundation/FileError.h>
#include <QuorvantisFoundation/SharedTask.h>
#include <QuorvantisPlatform/network/HttpTransferError.h>

#include <memory>

namespace {
// One thread: the staging file's steps run in the order they were handed over.
BlockingPool &installationPool()
{
    // Created on first use and shared by all installers, so their file steps queue behind one
    // another too.
    static BlockingPool pool(QStringLiteral("quorvantis.update-installation"), 1);
    return pool;
}

UpdaterError installationFailure(const QString &description)
{
    return UpdaterError::ofUpdater(UpdaterError::failed, description);
}

const auto downloadFailed = QStringLiteral("The update could not be downloaded.");
const auto replacementFailed = QStringLiteral("The update could not be put in place of this copy.");
}

UpdateInstaller::UpdateInstaller(HttpClient &client, QString copyPath, QByteArray publicKey)
    : m_client(client)
    , m_copyPath(std::move(copyPath))
    , m_publicKey(std::move(publicKey))
{
}

QCoro::Task<void> UpdateInstaller::install(HttpRequest request, UpdateItem item, ReplacementQuestion mayReplace)
{
    // Shared with the queued jobs, which keep it alive for as long as one of them still has to
    // run.
    const auto staged = std::make_shared<StagedUpdate>(m_copyPath);
    // Kept until after the handlers, because co_await is not allowed inside a catch block and the
    // cleanup has to wait for the pool.
    std::exception_ptr failure;
    try {
        const SharedTask<void> opening = installationPool().run([staged] { staged->open(); });
        co_await opening;

        // Copied out now, since `request` is moved into send() and the token is needed again after
        // the verification.
        const CancellationToken cancellation = request.cancellation;
        request.maximumReplyBytes = item.length;
        request.refusesDeclaredOversize = true;
        request.receiveBody = [staged](const HttpReplyHead &head, QByteArrayView piece) {
            // Keeps the body of an error page out of the staging file.
            if (head.status != 200)
                return false;
            // Handed over in order; a failed write is kept by the staging file for verify().
            static_cast<void>(installationPool().run([staged, bytes = piece.toByteArray()] { staged->write(bytes); }));
            return true;
        };
        QCoro::Task<HttpReply> downloading = m_client.send(std::move(request));
        const HttpReply reply = co_await std::move(downloading);
        // Needed besides the test in receiveBody, which an error reply without a body may never
        // reach.
        if (reply.status != 200)
            throw installationFailure(downloadFailed);

        // Queued behind all the writes, so it sees the complete file and any write error they
        // left.
        const SharedTask<void> verifying = installationPool().run(
            [staged, length = item.length, key = m_publicKey, signature = item.signature] {
                staged->verify(length, key, signature);
            });
        co_await verifying;

        // Last look at the cancellation: once replace() is queued, this function no longer stops
        // for it.
        cancellation.throwIfCancelled();
        if (std::optional<UpdaterError> refusal = mayReplace())
            throw *refusal;
        const SharedTask<void> replacing = installationPool().run([staged] { staged->replace(); });
        co_await replacing;
        co_return;
    } catch (const UpdaterError &) {
        // Passed on unchanged, so the caller receives the refusal of `mayReplace` or the signature
        // error itself.
        failure = std::current_exception();
    } catch (const CancellationError &) {
        failure = std::current_exception();
    } catch (const HttpTransferError &) {
        failure = std::make_exception_ptr(installationFailure(downloadFailed));
    } catch (const FileError &) {
        // Covers opening, writing and replacing alike; a write error arrives here through
        // verify().
        failure = std::make_exception_ptr(installationFailure(replacementFailed));
    }
    // After every write still queued, so that nothing recreates what is removed.
    const SharedTask<void> discarding = installationPool().run([staged] { staged->discard(); });
    co_await discarding;
    std::rethrow_exception(failure);
}
