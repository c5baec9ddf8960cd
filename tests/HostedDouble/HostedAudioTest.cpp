// SPDX-License-Identifier: GPL-3.0-or-later
// The double's audio resource, by HTTP alone.
#include "Exchange.h"

#include <tests/doubles/hosted/HostedDouble.h>
#include <tests/support/FakeScheduler.h>
#include <tests/support/TestCertificates.h>

#include <QCryptographicHash>

#include <gtest/gtest.h>

namespace hosted_audio_test {

using HostedAudioHeaders = QList<std::pair<QByteArray, QByteArray>>;

// A 44-byte header and 480 bytes of samples; the double looks at lengths and digests only.
QByteArray hostedAudioWav()
{
    // Four letters and 40 zero bytes make the 44-byte header, so the finished array holds 44 + 480
    // = 524 bytes.
    QByteArray wav("RIFF");
    wav += QByteArray(40, '\0');
    // The byte pattern starts over after 251 samples, so sample 251 is 0 again and sample 479 is
    // 228. The content is the same on each call, which lets a test build the digest and the body
    // from separate calls.
    for (int sample = 0; sample < 480; ++sample)
        wav += char(sample % 251);
    return wav;
}

// Each test gets its own double on the test certificates and a client that talks to it over HTTPS.
// send() builds a request, hands it to the client and waits in Exchange::of, so a test reads as a
// sequence of finished exchanges. uploadHeaders() supplies the four header fields of an acceptable
// upload, which a test can then spoil one at a time.
class HostedAudioTest : public ::testing::Test {
protected:
    Exchange send(const QByteArray &method, const QString &path, HostedAudioHeaders headers, const QByteArray &body = {})
    {
        HttpRequest request;
        request.method = method;
        request.url = QUrl(hosted.apiBase() + path);
        request.headers = std::move(headers);
        request.body = body;
        // The server's certificate comes from the test authority, so a request that leaves this
        // out breaks off in the handshake.
        request.extraCertificateAuthorities = {TestCertificates::shared().authority};
        // The task needs a name because Exchange::of takes it by non-const reference and runs the
        // event loop until it has finished.
        SharedTask<HttpReply> task(client.send(std::move(request)));
        return Exchange::of(task);
    }

    // The digest is the lower-case hex SHA-256 of exactly these bytes, so the same array must be
    // passed to send() as the body.
    HostedAudioHeaders uploadHeaders(const QByteArray &wav) const
    {
        return {{"Authorization", "Bearer " + token},
                {"Content-Type", "audio/wav"},
                {"X-Audio-SHA256", QCryptographicHash::hash(wav, QCryptographicHash::Sha256).toHex()},
                {"X-Audio-Retention-Consent", "true"}};
    }

    // Declaration order matters here: the client is built on the scheduler, and the token is
    // granted by the broker inside `hosted`. Destruction runs the other way, so the client goes
    // before both.
    HostedDouble hosted{TestCertificates::shared().serverConfiguration};
    FakeScheduler scheduler;
    HttpClient client{scheduler};
    QByteArray token = hosted.broker.grantAccessToken();
    // The id is in upper case on purpose, while the tests ask the store for it in lower case.
    const QString path = QStringLiteral("recordings/6F9619FF-8B86-D011-B42D-00C04FC964FF/audio");
};

TEST_F(HostedAudioTest, UploadMetadataAndDownloadAgreeOnLengthAndDigest)
{
    const QByteArray wav = hostedAudioWav();
    const QString digest = QString::fromLatin1(QCryptographicHash::hash(wav, QCryptographicHash::Sha256).toHex());

    const Exchange uploaded = send("PUT", path, uploadHeaders(wav), wav);
    ASSERT_EQ(uploaded.status(), 200);
    // toLower() changes the id alone, as the rest of the path is in lower case already. The upload
    // must therefore be found under either spelling.
    const Exchange described = send("GET", path.toLower() + QStringLiteral("/metadata"), {{"Authorization", "Bearer " + token}});
    ASSERT_EQ(described.status(), 200);
    for (const QJsonObject &metadata : {uploaded.json(), described.json()}) {
        EXPECT_EQ(metadata.value(QStringLiteral("state")).toString(), QStringLiteral("available"));
        EXPECT_EQ(metadata.value(QStringLiteral("byteLength")).toInteger(), wav.size());
        EXPECT_EQ(metadata.value(QStringLiteral("pcmBytes")).toInteger(), wav.size() - 44);
        // 480 bytes lasting 10 ms means 48 bytes per millisecond, the rate of 24000 mono samples
        // of 16 bits a second.
        EXPECT_DOUBLE_EQ(metadata.value(QStringLiteral("durationMs")).toDouble(), 10.0);
        EXPECT_EQ(metadata.value(QStringLiteral("sha256")).toString(), digest);
        EXPECT_TRUE(metadata.value(QStringLiteral("format")).isObject());
        EXPECT_TRUE(metadata.value(QStringLiteral("expiresAt")).isString());
    }

    const Exchange downloaded = send("GET", path, {{"Authorization", "Bearer " + token}});
    ASSERT_EQ(downloaded.status(), 200);
    EXPECT_EQ(downloaded.reply().body, wav);
    EXPECT_EQ(downloaded.header("Content-Type"), "audio/wav");
    EXPECT_EQ(downloaded.header("X-Audio-SHA256"), digest.toLatin1());
}

TEST_F(HostedAudioTest, AnUploadWithoutItsFourHeadersRightOrAValidTokenIsNotStored)
{
    const QByteArray wav = hostedAudioWav();
    struct Row {
        const char *name;
        QByteArray header;
        QByteArray value;
        int status;
    };
    // Each row spoils one field and leaves the other three right, so the status can be put down to
    // that field. The digest row has the right length of 64 characters but belongs to other bytes.
    for (const Row &row : {Row{"content type", "Content-Type", "audio/x-wav", 400},
                           Row{"digest", "X-Audio-SHA256", QByteArray(64, 'a'), 400},
                           Row{"consent", "X-Audio-Retention-Consent", "false", 400},
                           Row{"token", "Authorization", "Bearer unknown", 401}}) {
        HostedAudioHeaders headers = uploadHeaders(wav);
        // The binding is by reference, so the assignment changes the list that is sent.
        for (auto &[name, value] : headers) {
            if (name == row.header)
                value = row.value;
        }
        EXPECT_EQ(send("PUT", path, headers, wav).status(), row.status) << row.name;
    }
    // All rows use the same id, so one look after the loop shows whether any of the refused
    // uploads was kept.
    EXPECT_FALSE(hosted.audio.stored(QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff")));
    EXPECT_EQ(send("GET", path, {{"Authorization", "Bearer " + token}}).status(), 404);
}

TEST_F(HostedAudioTest, TheKnobsChangeTheDescriptionAndTheDownloadsFields)
{
    // Storing directly skips the upload checks, so the knobs are tested on the two GET requests
    // alone.
    hosted.audio.store(QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff"), hostedAudioWav());
    hosted.audio.state = QStringLiteral("expired");
    // The sample would give 480 here, so a 7 can come from the override alone.
    hosted.audio.metadataOverrides = {{QStringLiteral("pcmBytes"), 7}};
    hosted.audio.metadataOmitted = {QStringLiteral("sha256")};
    hosted.audio.contentType = "audio/x-wav";
    hosted.audio.sendsDigestHeader = false;

    const QJsonObject metadata = send("GET", path + QStringLiteral("/metadata"), {{"Authorization", "Bearer " + token}}).json();
    EXPECT_EQ(metadata.value(QStringLiteral("state")).toString(), QStringLiteral("expired"));
    EXPECT_EQ(metadata.value(QStringLiteral("pcmBytes")).toInteger(), 7);
    EXPECT_FALSE(metadata.contains(QStringLiteral("sha256")));
    const Exchange downloaded = send("GET", path, {{"Authorization", "Bearer " + token}});
    EXPECT_EQ(downloaded.header("Content-Type"), "audio/x-wav");
    EXPECT_TRUE(downloaded.header("X-Audio-SHA256").isEmpty());
}

} // namespace hosted_audio_test
