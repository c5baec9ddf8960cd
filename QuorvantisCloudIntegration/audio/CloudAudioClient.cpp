// SPDX-License-Identifier: GPL-3.0-or-later
#include "CloudAudioClient.h"

#include "CanonicalCloudWAV.h"
#include "CloudAudioDownload.h"
#include "UploadFileBody.h"

#include <QuorvantisCloudIntegration/http/CloudHTTP.h>
#include <QuorvantisLib/engine/BlockingOperation.h>
#include <QuorvantisFoundation/FileDescriptor.h>
#include <QuorvantisFoundation/FileError.h>
#include <QuorvantisFoundation/RegularFile.h>
#include <QuorvantisFoundation/Scheduler.h>
#include <QuorvantisFoundation/SecureFiles.h>
#include <QuorvantisFoundation/Uuid.h>
#include <QuorvantisPlatform/network/HttpTransferError.h>
#include <QuorvantisProduct/model/ProductError.h>
#include <QuorvantisProduct/playback/PlaybackFileLook.h>

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <exception>
#include <limits>
#include <utility>

// Uploads a recording's audio to the hosted service and gives back a local file to play,
// downloaded when the cache has no matching copy. request() checks the identifier and obtains a
// credential for each exchange. upload() then streams the file and compares the service's answer
// with it, while playbackURL() fetches the metadata first and lets it decide whether the cached
// copy is used, removed or replaced through download(). The coroutines hold this shared state
// themselves, so it can outlive the client, and cache work runs on Play's file thread.
struct CloudAudioClient::Shared {
    APIBase api;
    QString cache;
    CredentialSource token;
    const Clock &clock;
    Scheduler *scheduler;
    std::unique_ptr<CloudHTTPSession> session;
    // Touched on Play's file thread only: whether this client made its cache folder.
    bool cacheMade = false;

    // Makes the cache folder and its missing parents private folders, once; throws FileError
    // when that fails.
    void makeCache()
    {
        if (cacheMade)
            return;
        ensurePrivateDirectory(cache);
        // Set after the folder call has returned, so an attempt that threw is repeated by the next
        // download.
        cacheMade = true;
    }
};

namespace {

// An upload's file, open, and its size.
struct OpenedFile {
    std::shared_ptr<FileDescriptor> file;
    qint64 size = 0;
};

bool isRecordingIdentifier(const QString &id)
{
    return parseUuid(id).has_value();
}

// Stands before any use of the id in a URL: an id that does not parse as a UUID ends the call with
// no credential fetched and nothing sent.
void requireRecordingIdentifier(const QString &id)
{
    if (!isRecordingIdentifier(id))
        throw ProductError(QStringLiteral("The recording identifier is invalid."));
}

// Lower-casing gives one file per recording, whichever letter case the caller's id has.
QString cachedCopyPath(const QString &cache, const QString &id)
{
    return cache + u'/' + id.toLower() + QStringLiteral(".wav");
}

// An id that is no UUID touches no file, since it would become part of the path. The result of
// unlink is ignored, so a copy that is already absent counts as removed.
void removeCachedCopy(const QString &cache, const QString &id)
{
    if (isRecordingIdentifier(id))
        ::unlink(QFile::encodeName(cachedCopyPath(cache, id)).constData());
}

// Removes the cached copy of recording `id` on the file thread of Play, within its limit.
QCoro::Task<void> removedCachedCopy(QString cache, QString id)
{
    QCoro::Task<void> removing = playback_file_look::run([cache, id] { removeCachedCopy(cache, id); });
    co_await std::move(removing);
}

} // namespace

CloudAudioClient::CloudAudioClient(APIBase api, QString cache, CredentialSource token, Configuration configuration)
{
    // The scheduler must not be null, and it must outlive the client and its running calls: the
    // shared state keeps a bare pointer to it and a reference to its clock.
    Scheduler &scheduler = *configuration.scheduler;
    m_shared = std::make_shared<Shared>(Shared{std::move(api), std::move(cache), std::move(token), scheduler.clock(), &scheduler,
                                               CloudHTTP::session(scheduler, std::move(configuration.loopbackAuthorities),
                                                                  transferLimits)});
    m_shared->session->setCredentialRefusalObserver(std::move(configuration.credentialRefused));
}

CloudAudioClient::~CloudAudioClient()
{
    // Suspended calls may still hold the shared state, so letting go of m_shared would not by
    // itself end the session.
    m_shared->session->invalidate();
}

// Builds the authorised request that upload, metadata and download start from; the caller adds
// method, headers and body. The parameters are taken by value because a coroutine's frame keeps
// copies of those, while a reference could dangle after the first suspension.
QCoro::Task<HttpRequest> CloudAudioClient::request(std::shared_ptr<Shared> shared, QString id, QString suffix,
                                                   CancellationToken cancellation)
{
    requireRecordingIdentifier(id);
    cancellation.throwIfCancelled();
    QCoro::Task<HostedAccessCredential> fetching = shared->token();
    const HostedAccessCredential credential = co_await std::move(fetching);
    // Checked again because the wait for the credential may have been long, and a cancellation
    // during it must not lead to a request.
    cancellation.throwIfCancelled();
    HttpRequest request;
    // resolved() replaces what follows the last slash of the base path: /v1/ gives
    // /v1/recordings/<id>/audio, whereas /v1 would lose its v1.
    request.url = shared->api.url().resolved(QUrl(QStringLiteral("recordings/") + id + QStringLiteral("/audio") + suffix));
    request.headers = {{"Authorization", "Bearer " + credential.token.toUtf8()}};
    request.cancellation = cancellation;
    co_return request;
}

// Returns normally only when the service's answer is valid and names the same length and hash as
// the prepared audio. The credential is obtained before the file is opened, so a refused or
// cancelled call does not touch the disk.
QCoro::Task<void> CloudAudioClient::upload(QString id, PreparedCloudAudio audio, CancellationToken cancellation)
{
    const std::shared_ptr<Shared> shared = m_shared;
    QCoro::Task<HttpRequest> building = request(shared, id, QString(), cancellation);
    HttpRequest upload = co_await std::move(building);
    // The file is read as it is sent, from a descriptor that followed no link, opened off this
    // thread, like its reads: its disk may not answer, and a cancellation ends the wait for it.
    const QString path = audio.url.toLocalFile();
    QCoro::Task<OpenedFile> opening = BlockingOperation::runWithin(
        [path] {
            auto file = UploadFileBody::sharedForReading(openRegularFile(path, O_RDONLY));
            struct stat status {};
            // The size is taken from the open descriptor, not the path, so it belongs to the very
            // file that is sent even if the path is replaced meanwhile.
            if (::fstat(file->get(), &status) != 0)
                throw FileError::fromErrno(QStringLiteral("read"), path, errno);
            return OpenedFile{file, qint64(status.st_size)};
        },
        transferLimits.idle, *shared->scheduler, cancellation);
    OpenedFile opened;
    try {
        opened = co_await std::move(opening);
    } catch (const BlockingOperation::TimedOut &) {
        // Only the timeout is translated, into an error that names the file; other failures of the
        // opening pass through unchanged.
        throw FileError(QStringLiteral("Could not read %1: its disk is not answering.").arg(path), QStringLiteral("read_failed"));
    }
    auto body = std::make_shared<UploadFileBody>(std::move(opened.file), opened.size, path);
    upload.method = "PUT";
    upload.headers += {{"Content-Type", "audio/wav"},
                       {"X-Audio-SHA256", audio.sha256.toLatin1()},
                       {"X-Audio-Retention-Consent", "true"}};
    upload.bodyDevice = body;
    QCoro::Task<QByteArray> sending = CloudHTTP::send(std::move(upload), *shared->session, answerLimit);
    const QByteArray answer = co_await std::move(sending);
    const CloudAudioMetadata::Verified confirmed = CloudAudioMetadata::decode(answer).validated(shared->clock.currentDateTime());
    // Both values come from the preparation of the file, as does the hash sent in the header, so
    // the service must have arrived at the same bytes.
    if (confirmed.length != audio.byteLength || confirmed.hash != audio.sha256)
        throw ProductError(QStringLiteral("The service did not confirm the uploaded audio checksum."));
}

// The service is asked on every call, even when a copy is cached, so a copy is played only while
// the current metadata validates and matches it.
QCoro::Task<QUrl> CloudAudioClient::playbackURL(QString id, CancellationToken cancellation)
{
    const std::shared_ptr<Shared> shared = m_shared;
    QCoro::Task<HttpRequest> building = request(shared, id, QStringLiteral("/metadata"), cancellation);
    HttpRequest metadataRequest = co_await std::move(building);
    QCoro::Task<QByteArray> sending = CloudHTTP::send(std::move(metadataRequest), *shared->session, answerLimit);
    const QByteArray answer = co_await std::move(sending);
    CloudAudioMetadata::Verified expected;
    // Holds the error past the handler, because co_await is not allowed inside a catch block and
    // the removal has to be awaited.
    std::exception_ptr unusable;
    try {
        expected = CloudAudioMetadata::decode(answer).validated(shared->clock.currentDateTime());
    } catch (...) {
        // Covers answers that do not decode as well as those that fail validation. A failed
        // request has already thrown above and leaves the cached copy in place.
        unusable = std::current_exception();
    }
    if (unusable) {
        // An expired or withdrawn recording loses its local copy here, or once its disk answers.
        try {
            QCoro::Task<void> removing = removedCachedCopy(shared->cache, id);
            co_await std::move(removing);
        } catch (const ProductError &) {
        }
        std::rethrow_exception(unusable);
    }
    const QString copy = cachedCopyPath(shared->cache, id);
    // On the file thread of Play, after the removals asked before. No copy, an unreadable or
    // oversized one, or a cancelled check: downloaded again.
    QCoro::Task<bool> checking = playback_file_look::run([copy, expected, cancellation] {
        try {
            const CanonicalCloudWAV::Digest digest = CanonicalCloudWAV::digest(QUrl::fromLocalFile(copy), cancellation);
            // The length counts the whole file, header included: one second of canonical audio is
            // 48,000 PCM bytes plus 44, so 48,044.
            return digest.byteCount == expected.length && digest.sha256 == expected.hash;
        } catch (...) {
            // A cancellation swallowed here shows again in request(), the first step of
            // download().
            return false;
        }
    });
    if (co_await std::move(checking))
        co_return QUrl::fromLocalFile(copy);
    // Unlike the removal above, an error here ends the call before a download starts.
    QCoro::Task<void> removing = removedCachedCopy(shared->cache, id);
    co_await std::move(removing);
    QCoro::Task<QUrl> downloading = download(shared, id, copy, expected, cancellation);
    co_return co_await std::move(downloading);
}

// Asks for a credential anew instead of reusing the one for the metadata, and makes the cache
// folder only after that has succeeded. On success the file lies at `copy`, whose path is
// returned.
QCoro::Task<QUrl> CloudAudioClient::download(std::shared_ptr<Shared> shared, QString id, QString copy,
                                             CloudAudioMetadata::Verified expected, CancellationToken cancellation)
{
    QCoro::Task<HttpRequest> building = request(shared, id, QString(), cancellation);
    HttpRequest audioRequest = co_await std::move(building);
    QCoro::Task<void> making = playback_file_look::run([shared] { shared->makeCache(); });
    co_await std::move(making);
    CloudAudioDownload download(shared->cache, expected, cancellation);
    // The callback refers to a local of this coroutine, so the transfer must be over before the
    // frame goes; it is awaited below.
    audioRequest.receiveBody = [&download](const HttpReplyHead &head, QByteArrayView piece) {
        return download.receive(head, piece);
    };
    // Held to the promised length by the download itself, which stops at the first byte past it.
    HttpRequest prepared = shared->session->prepared(std::move(audioRequest), std::numeric_limits<qint64>::max());
    std::exception_ptr failure;
    try {
        QCoro::Task<HttpReply> transfer = shared->session->client().send(std::move(prepared));
        HttpReply reply = co_await std::move(transfer);
        QCoro::Task<void> finishing = download.finish(std::move(reply), copy);
        co_await std::move(finishing);
    } catch (const HttpTransferError &) {
        // The download's own failure, where it has one, takes precedence, as it tells why the body
        // was refused and not merely that the transfer broke off.
        failure = download.failure() ? download.failure() : std::current_exception();
    } catch (...) {
        // Cancellation and errors from finish() land here too, so they also pass through the
        // discard below.
        failure = std::current_exception();
    }
    if (!failure)
        co_return QUrl::fromLocalFile(copy);
    // The download file is gone before the failure is told, unless its disk does not answer.
    try {
        QCoro::Task<void> discarding = download.discard();
        co_await std::move(discarding);
    } catch (const ProductError &) {
    }
    std::rethrow_exception(failure);
}

// Returns at once. The task holds its own copies of the folder and the id, so it does not depend
// on the client still being there.
void CloudAudioClient::removeCachedAudio(const QString &id) const
{
    // Awaited by nobody: a later playbackURL() looks at the cache only after it.
    static_cast<void>(playback_file_look::pool().run([cache = m_shared->cache, id] { removeCachedCopy(cache, id); }));
}
