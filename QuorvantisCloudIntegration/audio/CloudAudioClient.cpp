// SPDX-License-Identifier: GPL-3.0-or-later
#include "CloudAudioClient.h"

#include "CanonicalCloudWAV.h"
#include "CloudAudioDownload.h"

#include <QuorvantisCloudIntegration/http/CloudHTTP.h>
#include <QuorvantisFoundation/BlockingPool.h>
#include <QuorvantisFoundation/RegularFile.h>
#include <QuorvantisFoundation/Scheduler.h>
#include <QuorvantisFoundation/SecureFiles.h>
#include <QuorvantisFoundation/SharedTask.h>
#include <QuorvantisFoundation/Uuid.h>
#include <QuorvantisPlatform/network/HttpTransferError.h>
#include <QuorvantisProduct/model/ProductError.h>

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

#include <limits>
#include <utility>

struct CloudAudioClient::Shared {
    APIBase api;
    QString cache;
    CredentialSource token;
    const Clock &clock;
    std::unique_ptr<CloudHTTPSession> session;
};

namespace {

// Hashing a cached copy of up to 86 MB is blocking work.
BlockingPool &cachedCopyDigests()
{
    static BlockingPool pool(QStringLiteral("quorvantis.cloud-audio-cache"));
    return pool;
}

bool isRecordingIdentifier(const QString &id)
{
    return parseUuid(id).has_value();
}

void requireRecordingIdentifier(const QString &id)
{
    if (!isRecordingIdentifier(id))
        throw ProductError(QStringLiteral("The recording identifier is invalid."));
}

QString cachedCopyPath(const QString &cache, const QString &id)
{
    return cache + u'/' + id.toLower() + QStringLiteral(".wav");
}

void removeCachedCopy(const QString &cache, const QString &id)
{
    if (isRecordingIdentifier(id))
        ::unlink(QFile::encodeName(cachedCopyPath(cache, id)).constData());
}

} // namespace

CloudAudioClient::CloudAudioClient(APIBase api, QString cache, CredentialSource token, Configuration configuration)
{
    ensurePrivateDirectory(cache);
    Scheduler &scheduler = *configuration.scheduler;
    m_shared = std::make_shared<Shared>(Shared{std::move(api), std::move(cache), std::move(token), scheduler.clock(),
                                               CloudHTTP::session(scheduler, std::move(configuration.loopbackAuthorities),
                                                                  transferLimits)});
    m_shared->session->setCredentialRefusalObserver(std::move(configuration.credentialRefused));
}

CloudAudioClient::~CloudAudioClient()
{
    m_shared->session->invalidate();
}

QCoro::Task<HttpRequest> CloudAudioClient::request(std::shared_ptr<Shared> shared, QString id, QString suffix,
                                                   CancellationToken cancellation)
{
    requireRecordingIdentifier(id);
    cancellation.throwIfCancelled();
    QCoro::Task<HostedAccessCredential> fetching = shared->token();
    const HostedAccessCredential credential = co_await std::move(fetching);
    cancellation.throwIfCancelled();
    HttpRequest request;
    request.url = shared->api.url().resolved(QUrl(QStringLiteral("recordings/") + id + QStringLiteral("/audio") + suffix));
    request.headers = {{"Authorization", "Bearer " + credential.token.toUtf8()}};
    request.cancellation = cancellation;
    co_return request;
}

QCoro::Task<void> CloudAudioClient::upload(QString id, PreparedCloudAudio audio, CancellationToken cancellation)
{
    const std::shared_ptr<Shared> shared = m_shared;
    QCoro::Task<HttpRequest> building = request(shared, id, QString(), cancellation);
    HttpRequest upload = co_await std::move(building);
    // The file is read as it is sent, from a descriptor that followed no link.
    const FileDescriptor file = openRegularFile(audio.url.toLocalFile(), O_RDONLY);
    auto body = std::make_shared<QFile>();
    if (!body->open(file.get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        throw FileError(QStringLiteral("Could not read %1: %2").arg(audio.url.toLocalFile(), body->errorString()),
                        QStringLiteral("read_failed"));
    upload.method = "PUT";
    upload.headers += {{"Content-Type", "audio/wav"},
                       {"X-Audio-SHA256", audio.sha256.toLatin1()},
                       {"X-Audio-Retention-Consent", "true"}};
    upload.bodyDevice = body;
    QCoro::Task<QByteArray> sending = CloudHTTP::send(std::move(upload), *shared->session, answerLimit);
    const QByteArray answer = co_await std::move(sending);
    const CloudAudioMetadata::Verified confirmed = CloudAudioMetadata::decode(answer).validated(shared->clock.currentDateTime());
    if (confirmed.length != audio.byteLength || confirmed.hash != audio.sha256)
        throw ProductError(QStringLiteral("The service did not confirm the uploaded audio checksum."));
}

QCoro::Task<QUrl> CloudAudioClient::playbackURL(QString id, CancellationToken cancellation)
{
    const std::shared_ptr<Shared> shared = m_shared;
    QCoro::Task<HttpRequest> building = request(shared, id, QStringLiteral("/metadata"), cancellation);
    HttpRequest metadataRequest = co_await std::move(building);
    QCoro::Task<QByteArray> sending = CloudHTTP::send(std::move(metadataRequest), *shared->session, answerLimit);
    const QByteArray answer = co_await std::move(sending);
    CloudAudioMetadata::Verified expected;
    try {
        expected = CloudAudioMetadata::decode(answer).validated(shared->clock.currentDateTime());
    } catch (...) {
        // An expired or withdrawn recording loses its local copy here.
        removeCachedCopy(shared->cache, id);
        throw;
    }
    const QString copy = cachedCopyPath(shared->cache, id);
    bool matches = false;
    try {
        const SharedTask<CanonicalCloudWAV::Digest> digested = cachedCopyDigests().run([copy, cancellation] {
            return CanonicalCloudWAV::digest(QUrl::fromLocalFile(copy), cancellation);
        });
        const CanonicalCloudWAV::Digest digest = co_await digested;
        matches = digest.byteCount == expected.length && digest.sha256 == expected.hash;
    } catch (...) {
        // No copy, an unreadable or oversized one, or a cancelled check: downloaded again.
    }
    if (matches)
        co_return QUrl::fromLocalFile(copy);
    removeCachedCopy(shared->cache, id);
    QCoro::Task<QUrl> downloading = download(shared, id, copy, expected, cancellation);
    co_return co_await std::move(downloading);
}

QCoro::Task<QUrl> CloudAudioClient::download(std::shared_ptr<Shared> shared, QString id, QString copy,
                                             CloudAudioMetadata::Verified expected, CancellationToken cancellation)
{
    QCoro::Task<HttpRequest> building = request(shared, id, QString(), cancellation);
    HttpRequest audioRequest = co_await std::move(building);
    CloudAudioDownload download(shared->cache, expected, cancellation);
    audioRequest.receiveBody = [&download](const HttpReplyHead &head, QByteArrayView piece) {
        return download.receive(head, piece);
    };
    // Held to the promised length by the download itself, which stops at the first byte past it.
    HttpRequest prepared = shared->session->prepared(std::move(audioRequest), std::numeric_limits<qint64>::max());
    HttpReply reply;
    try {
        QCoro::Task<HttpReply> transfer = shared->session->client().send(std::move(prepared));
        reply = co_await std::move(transfer);
    } catch (const HttpTransferError &) {
        download.rethrowFailure();
        throw;
    }
    download.finish(reply, copy);
    co_return QUrl::fromLocalFile(copy);
}

void CloudAudioClient::removeCachedAudio(const QString &id) const
{
    removeCachedCopy(m_shared->cache, id);
}
