// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisCloudIntegration/audio/CanonicalCloudWAV.h>
#include <QuorvantisCloudIntegration/audio/CloudAudioClient.h>

#include <tests/QuorvantisCloudIntegration/CloudOutcome.h>
#include <tests/QuorvantisCloudIntegration/HostedTestValues.h>
#include <tests/doubles/hosted/HostedDouble.h>
#include <tests/support/FakeScheduler.h>
#include <tests/support/TemporaryHome.h>
#include <tests/support/TestCertificates.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <memory>

// A cloud audio client with its cache in a temporary home, talking to the hosted double with an
// access token the double's broker issued. The credential source counts its calls.
class CloudAudioClientFixture : public ::testing::Test {
protected:
    // One id in two spellings: the request paths below use the upper-case one, the cached copy is
    // named by the lower-case one.
    static constexpr const char *upperId = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
    static constexpr const char *lowerId = "6f9619ff-8b86-d011-b42d-00c04fc964ff";

    // A canonical WAV of `pcmBytes` bytes of a ramp: not a multiple of the 65,536-byte block.
    static QByteArray canonicalWav(qint64 pcmBytes = 200'000)
    {
        // 251 does not divide 65,536, so the ramp starts each block at another value and a swapped
        // or repeated block changes the digest. The default 200,000 bytes are three blocks and
        // 3,392 bytes.
        QByteArray pcm(pcmBytes, Qt::Uninitialized);
        for (qint64 index = 0; index < pcmBytes; ++index)
            pcm[index] = char(index % 251);
        return CanonicalCloudWAV::header(pcmBytes) + pcm;
    }

    // A fault that sends `answer` instead of the double's own.
    static HttpFault answeredWith(HttpAnswer answer)
    {
        HttpFault fault;
        fault.replacement = std::move(answer);
        return fault;
    }

    static QString digestOf(const QByteArray &bytes)
    {
        return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    }

    // The credential source captures the fixture, so a client must not outlive it. A second client
    // from here shares the cache folder, the scheduler and the call count with the first.
    std::unique_ptr<CloudAudioClient> makeClient()
    {
        return std::make_unique<CloudAudioClient>(
            APIBase(hosted.apiBase()), cache,
            [this] {
                // Counted before the failure is thrown, so refused requests count too. The token
                // is read at the time of the call: a test that changes it affects the next
                // request, without a new client.
                ++credentialRequests;
                if (credentialFailure)
                    std::rethrow_exception(credentialFailure);
                return credentialWith(QString::fromLatin1(token));
            },
            CloudAudioClient::Configuration{&scheduler, {TestCertificates::shared().authority}});
    }

    // Turns an upload without a value into one with a bool, since CloudOutcome keeps its value in
    // an optional, which cannot hold void. The id and the audio are taken by value to live in the
    // coroutine's frame; the client is a reference and must stay alive until the end.
    static QCoro::Task<bool> uploaded(CloudAudioClient &client, QString id, PreparedCloudAudio audio)
    {
        QCoro::Task<void> uploading = client.upload(std::move(id), std::move(audio));
        co_await std::move(uploading);
        co_return true;
    }

    CloudOutcome<bool> upload(const QString &id, const PreparedCloudAudio &audio)
    {
        return cloudOutcomeOf(SharedTask<bool>(uploaded(*client, id, audio)));
    }

    CloudOutcome<QUrl> playback(const QString &id, CancellationToken cancellation = {})
    {
        return cloudOutcomeOf(SharedTask<QUrl>(client->playbackURL(id, cancellation)));
    }

    // `wav` written to a file in the home, as a preparation leaves it.
    PreparedCloudAudio prepared(const QByteArray &wav)
    {
        // The path is the same on each call: a later call overwrites the file an earlier result
        // points to.
        const QString path = home.filePath(QStringLiteral("prepared.wav"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        EXPECT_EQ(file.write(wav), wav.size());
        return PreparedCloudAudio{QUrl::fromLocalFile(path), wav.size(), digestOf(wav)};
    }

    QString audioPath(const QString &id) const { return QStringLiteral("/api/v1/recordings/") + id + QStringLiteral("/audio"); }
    QString copyPath() const { return cache + QStringLiteral("/") + QLatin1String(lowerId) + QStringLiteral(".wav"); }
    // Hidden entries are listed as well, so a temporary file left in the cache shows up. A cache
    // folder that does not exist yet gives an empty list.
    QStringList cacheEntries() const { return QDir(cache).entryList(QDir::Files | QDir::Hidden | QDir::System); }
    qsizetype metadataRequests() { return hosted.server().count("GET", audioPath(QLatin1String(upperId)).toLatin1() + "/metadata"); }
    qsizetype downloads() { return hosted.server().count("GET", audioPath(QLatin1String(upperId)).toLatin1()); }

    // The order of these members matters: the cache path needs the home, the token needs the
    // double's broker, and the client needs them all. Destruction runs backwards, so the client
    // goes before the scheduler and the server it uses.
    HostedDouble hosted{TestCertificates::shared().serverConfiguration};
    FakeScheduler scheduler;
    TemporaryHome home;
    QString cache = home.filePath(QStringLiteral("library/cloud-audio-cache"));
    QByteArray token = hosted.broker.grantAccessToken();
    int credentialRequests = 0;
    // Null means the source grants the token; once set, it is thrown on each request for a
    // credential.
    std::exception_ptr credentialFailure;
    std::unique_ptr<CloudAudioClient> client = makeClient();
};
