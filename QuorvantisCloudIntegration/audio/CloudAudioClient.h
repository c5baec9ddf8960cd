// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CloudAudioMetadata.h"
#include "PreparedCloudAudio.h"

#include <QuorvantisCloudIntegration/auth/HostedAccessCredential.h>
#include <QuorvantisCloudIntegration/http/CloudHTTPSession.h>
#include <QuorvantisFoundation/Cancellation.h>
#include <QuorvantisProduct/model/APIBase.h>

#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>

class Scheduler;

// The one talker to the hosted audio resource of a recording: it uploads a prepared canonical WAV,
// and hands the player a local copy that was verified, byte for byte, against fresh metadata. The
// cache folder holds nothing but such copies, "<lower-case id>.wav", and the "<UUID>.part" files
// of downloads running. Its file calls run off the thread of its calls: the upload's open and
// reads on threads of their own, those of the cache in order on the thread of Play's file looks
// (playback_file_look), whose limit and sentence end a playbackURL() call whose cache folder's
// disk does not answer. Lives on the thread of its scheduler; several calls may run at once.
// Destroying it stops the requests of the calls still running, which end in CancellationError.
class CloudAudioClient {
public:
    // The current access credential, fetched anew for every request.
    using CredentialSource = std::function<QCoro::Task<HostedAccessCredential>()>;

    // The hosted transport's settings the client's own transport is made from.
    struct Configuration {
        Scheduler *scheduler = nullptr;
        // Trusted besides the system's authorities for a server on this computer only.
        QList<QSslCertificate> loopbackAuthorities;
        // Given to every transport made of these settings (CloudHTTPSession).
        CloudHTTPSession::CredentialRefusalObserver credentialRefused {};
    };

    // An idle transfer is given up after 30 s and any transfer after 300 s, long enough for the
    // largest recording (86 MB) to travel.
    static constexpr CloudHTTPSession::Limits transferLimits{std::chrono::seconds(30), std::chrono::seconds(300)};
    // The most bytes of an upload or metadata answer.
    static constexpr qint64 answerLimit = 65536;

    // Touches no file: the cache folder `cache` and its missing parents are made private folders
    // before the first download, on Play's file thread, whose error fails that download.
    CloudAudioClient(APIBase api, QString cache, CredentialSource token, Configuration configuration);
    CloudAudioClient(const CloudAudioClient &) = delete;
    CloudAudioClient &operator=(const CloudAudioClient &) = delete;
    ~CloudAudioClient();

    // Stores `audio` as the audio of recording `id` and returns once the service has confirmed
    // its exact length and digest. Throws ProductError with the sentence of the failed check, the
    // errors of CloudHTTP::send, the credential source's error, FileError when the file cannot be
    // opened, and CancellationError, as soon as `cancellation` fires, whatever the file's disk
    // does.
    QCoro::Task<void> upload(QString id, PreparedCloudAudio audio, CancellationToken cancellation = {});

    // A verified local copy of recording `id`'s stored audio, downloaded when the cache holds no
    // copy that matches the metadata. Metadata that cannot be used removes the cached copy; a
    // metadata request that fails leaves it alone.
    QCoro::Task<QUrl> playbackURL(QString id, CancellationToken cancellation = {});

    // Deletes the cached copy of recording `id`, if any, on Play's file thread, before any later
    // playbackURL() looks at the cache; nothing for an id that is not a UUID.
    void removeCachedAudio(const QString &id) const;

private:
    struct Shared;

    // The authorized request for the audio resource of recording `id`, with `suffix` ("" or
    // "/metadata") after it.
    static QCoro::Task<HttpRequest> request(std::shared_ptr<Shared> shared, QString id, QString suffix,
                                            CancellationToken cancellation);
    static QCoro::Task<QUrl> download(std::shared_ptr<Shared> shared, QString id, QString copy,
                                      CloudAudioMetadata::Verified expected, CancellationToken cancellation);

    // Kept by every running call, so that a call outlives the client safely.
    std::shared_ptr<Shared> m_shared;
};
