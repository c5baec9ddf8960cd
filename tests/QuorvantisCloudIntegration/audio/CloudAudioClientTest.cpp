// SPDX-License-Identifier: GPL-3.0-or-later
// The cloud audio client's identifiers, upload, cache and transport, against the hosted double.
#include "CloudAudioClientFixture.h"

#include <QuorvantisCloudIntegration/http/CloudHTTPFailure.h>
#include <QuorvantisFoundation/FileError.h>
#include <QuorvantisFoundation/Json.h>
#include <QuorvantisPlatform/network/HttpTransferError.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>

namespace cloud_audio_client_test {

using namespace std::chrono_literals;

// Drives a cloud audio client through upload, playback and cache removal, and reads the results
// from three places: the returned outcome, the requests the hosted double recorded, and the files
// in the cache folder. A playback first asks for metadata, then either returns the cached copy
// that matches it or downloads the audio. The tests steer this through shared fixture state: the
// double's stored audio and faults, the credential to hand out or the error to raise, and a
// scheduler moved by hand. Counters run over a whole test, so an expected count includes the
// earlier calls.
const std::string kInvalidIdentifier = "The recording identifier is invalid.";

class CloudAudioClientTest : public CloudAudioClientFixture {};

// Covers the three entry points that take an identifier. The two that report an outcome must give
// the same sentence, while the removal reports nothing and is judged by the files left on disk.
TEST_F(CloudAudioClientTest, AnIdentifierThatIsNotAUuidFailsEveryCallBeforeACredentialIsAskedFor)
{
    // A copy under the name the text would give, and a file outside the cache it could reach.
    ASSERT_TRUE(QDir().mkpath(cache));
    QFile(home.filePath(QStringLiteral("library/victim.wav"))).open(QIODevice::WriteOnly);
    const QString braced = QStringLiteral("{") + QLatin1String(lowerId) + QStringLiteral("}");
    QFile(cache + QStringLiteral("/") + braced + QStringLiteral(".wav")).open(QIODevice::WriteOnly);
    const PreparedCloudAudio audio = prepared(canonicalWav());
    // The list mixes plain nonsense with near misses of a real identifier: braces around it, its
    // hyphens taken out, one space after it. Text that climbs out of the folder and empty text are
    // there because the identifier becomes part of a file name.
    for (const QString &id : {braced, QStringLiteral("not-a-uuid"), QStringLiteral("../victim"), QString(),
                              QString::fromLatin1(upperId).remove(u'-'), QString::fromLatin1(lowerId) + u' '}) {
        EXPECT_EQ(upload(id, audio).productError(), kInvalidIdentifier) << id.toStdString();
        EXPECT_EQ(playback(id).productError(), kInvalidIdentifier) << id.toStdString();
        client->removeCachedAudio(id);
    }
    // Zero credentials and zero recorded requests together show that the text was refused locally,
    // before any step that leaves the machine.
    EXPECT_EQ(credentialRequests, 0);
    EXPECT_TRUE(hosted.server().requests().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(home.filePath(QStringLiteral("library/victim.wav"))));
    EXPECT_EQ(cacheEntries(), QStringList{braced + QStringLiteral(".wav")});
}

// The upload goes out under the upper-case identifier but is looked up under the lower-case one,
// so the test also shows that both name the same stored recording.
TEST_F(CloudAudioClientTest, AnUploadSendsTheFileWithItsFingerprintAndConsentAndWaitsForTheConfirmation)
{
    const QByteArray wav = canonicalWav();
    const CloudOutcome<bool> outcome = upload(QLatin1String(upperId), prepared(wav));
    ASSERT_TRUE(outcome.value) << outcome.productError();
    const auto puts = hosted.server().find("PUT", audioPath(QLatin1String(upperId)).toLatin1());
    ASSERT_EQ(puts.size(), 1);
    const HttpStandIn::Request &put = puts.first();
    EXPECT_EQ(put.headers.value("content-type"), "audio/wav");
    // Length and digest both cover the complete file, header included, and not just its PCM bytes.
    EXPECT_EQ(put.headers.value("content-length"), QByteArray::number(wav.size()));
    EXPECT_EQ(put.headers.value("x-audio-sha256"), digestOf(wav).toLatin1());
    EXPECT_EQ(put.headers.value("x-audio-retention-consent"), "true");
    EXPECT_EQ(put.headers.value("authorization"), "Bearer " + token);
    EXPECT_EQ(put.headers.value("accept-encoding"), "identity");
    EXPECT_EQ(put.body, wav);
    EXPECT_EQ(hosted.audio.stored(QLatin1String(lowerId)), wav);
    EXPECT_EQ(credentialRequests, 1);
}

TEST_F(CloudAudioClientTest, AnUploadFailsUnlessTheServiceConfirmsExactlyThatFile)
{
    const QByteArray wav = canonicalWav();
    const PreparedCloudAudio audio = prepared(wav);
    // One 16-bit sample less than was sent. The row derives its other fields from this, with 44
    // header bytes and 48 PCM bytes per millisecond, so the description stays consistent in
    // itself: 48000 PCM bytes would become 47998, with a byte length of 48042 and about 999.96 ms.
    // Only the comparison with the uploaded file can then refuse it.
    const qint64 otherPCM = wav.size() - 44 - 2;
    struct Row {
        const char *name;
        QJsonObject overrides;
    };
    const Row rows[] = {
        {"another length",
         {{QStringLiteral("byteLength"), otherPCM + 44}, {QStringLiteral("pcmBytes"), otherPCM},
          {QStringLiteral("durationMs"), double(otherPCM) / 48}}},
        {"another digest", {{QStringLiteral("sha256"), digestOf("another file")}}},
    };
    for (const Row &row : rows) {
        hosted.audio.metadataOverrides = row.overrides;
        EXPECT_EQ(upload(QLatin1String(upperId), audio).productError(), "The service did not confirm the uploaded audio checksum.")
            << row.name;
    }
    // Length and digest are right again here, so the state alone causes the failure, and it has
    // its own sentence instead of the checksum one.
    hosted.audio.metadataOverrides = {{QStringLiteral("state"), QStringLiteral("pending")}};
    EXPECT_EQ(upload(QLatin1String(upperId), audio).productError(),
              "Audio was not saved across devices or its retention period has expired. The transcript is still available.");

    // The overrides are cleared first so that the 503 is the only thing wrong with this upload.
    hosted.audio.metadataOverrides = {};
    hosted.server().fault("PUT", audioPath(QLatin1String(upperId)).toLatin1(),
                          HttpFaults::errorStatus(503, "SERVICE_UNAVAILABLE", HttpFault::ErrorShape::flat));
    const auto unavailable = upload(QLatin1String(upperId), audio).errorAs<CloudHTTPFailure>();
    ASSERT_TRUE(unavailable);
    EXPECT_EQ(unavailable->description(), QStringLiteral("The hosted service is temporarily unavailable. Try again shortly."));
}

// Goes through three situations in order: a working credential, one the service refuses, and one
// that cannot be obtained. The counts at each stage depend on the calls before it.
TEST_F(CloudAudioClientTest, TheCredentialIsFetchedForEveryRequestAndNothingIsRetried)
{
    const QByteArray wav = canonicalWav();
    hosted.audio.store(QLatin1String(lowerId), wav);
    ASSERT_TRUE(playback(QLatin1String(upperId)).value);
    // The metadata and the download asked for one each.
    EXPECT_EQ(credentialRequests, 2);

    // The credential is read anew for the next request, so changing it here is enough to get a 401
    // from the same client.
    token = "refused";
    const auto refused = upload(QLatin1String(upperId), prepared(wav)).errorAs<CloudHTTPFailure>();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status(), 401);
    // This is the test's only upload, so a count of one means the 401 did not lead to a second
    // attempt.
    EXPECT_EQ(hosted.server().count("PUT", audioPath(QLatin1String(upperId)).toLatin1()), 1);

    credentialFailure = std::make_exception_ptr(ProductError(QStringLiteral("Sign in again.")));
    EXPECT_EQ(playback(QLatin1String(upperId)).productError(), "Sign in again.");
    // Still the one request from the first playback: without a credential the metadata is not
    // asked for at all.
    EXPECT_EQ(metadataRequests(), 1);
    // A failed metadata step leaves the verified copy alone.
    EXPECT_TRUE(QFileInfo::exists(copyPath()));
}

// The request path carries the identifier as the caller wrote it, while the cache file name is
// always the lower-case form. The double counts paths by their exact text, which lets the two
// spellings be told apart.
TEST_F(CloudAudioClientTest, BothLetterCasesOfAnIdentifierShareOneCachedCopyWhileThePathKeepsTheCaseGiven)
{
    const QByteArray wav = canonicalWav();
    hosted.audio.store(QLatin1String(lowerId), wav);
    const CloudOutcome<QUrl> first = playback(QLatin1String(upperId));
    ASSERT_TRUE(first.value) << first.productError();
    EXPECT_EQ(first.value->toLocalFile(), copyPath());
    EXPECT_EQ(downloads(), 1);

    const CloudOutcome<QUrl> second = playback(QLatin1String(lowerId));
    ASSERT_TRUE(second.value) << second.productError();
    EXPECT_EQ(*second.value, *first.value);
    // The second playback did ask for metadata, under the lower-case path, but found the copy
    // saved by the first and downloaded nothing.
    EXPECT_EQ(hosted.server().count("GET", audioPath(QLatin1String(lowerId)).toLatin1() + "/metadata"), 1);
    EXPECT_EQ(hosted.server().count("GET", audioPath(QLatin1String(lowerId)).toLatin1()), 0);
    EXPECT_EQ(cacheEntries(), QStringList{QLatin1String(lowerId) + QStringLiteral(".wav")});

    // Removed off the calling thread.
    client->removeCachedAudio(QLatin1String(upperId));
    // The removal may finish after the call returns, so the folder is polled until it is empty.
    EXPECT_TRUE(runUntil([&] { return cacheEntries().isEmpty(); }));
}

// Metadata is requested on each playback, and the download is skipped only while the copy on disk
// still agrees with it.
TEST_F(CloudAudioClientTest, AVerifiedCopyIsReturnedUntilItNoLongerMatchesTheMetadata)
{
    const QByteArray wav = canonicalWav();
    hosted.audio.store(QLatin1String(lowerId), wav);
    ASSERT_TRUE(playback(QLatin1String(upperId)).value);
    ASSERT_TRUE(playback(QLatin1String(upperId)).value);
    EXPECT_EQ(metadataRequests(), 2);
    EXPECT_EQ(downloads(), 1);
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(copyPath()).constData(), &status), 0);
    // The mask keeps the special bits as well as the permissions, so the mode must be exactly read
    // and write for the owner.
    EXPECT_EQ(status.st_mode & 07777, 0600u);

    // One changed byte in the copy.
    {
        // The inner block closes the file, which gets the buffered byte onto disk before the next
        // playback reads it. Overwriting in place keeps the size, so only the digest can reveal
        // the change.
        QFile copy(copyPath());
        ASSERT_TRUE(copy.open(QIODevice::ReadWrite));
        ASSERT_TRUE(copy.seek(1000));
        ASSERT_EQ(copy.write("\x7f"), 1);
    }
    const CloudOutcome<QUrl> repaired = playback(QLatin1String(upperId));
    ASSERT_TRUE(repaired.value) << repaired.productError();
    EXPECT_EQ(downloads(), 2);
    QFile copy(copyPath());
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), wav);
}

// The dividing line is whether the service gave an answer about the recording. A dropped
// connection or a 503 says nothing about it, so the copy stays; an answer that withdraws it, dates
// it as expired or cannot be read costs the copy.
TEST_F(CloudAudioClientTest, MetadataThatCannotBeUsedRemovesTheCachedCopyAndAFailedRequestDoesNot)
{
    hosted.audio.store(QLatin1String(lowerId), canonicalWav());
    const QByteArray metadataPath = audioPath(QLatin1String(upperId)).toLatin1() + "/metadata";
    struct Row {
        const char *name;
        std::function<void()> arrange;
        bool removesCopy;
    };
    HostedAudio &audio = hosted.audio;
    HttpStandIn &server = hosted.server();
    const Row rows[] = {
        {"the service stopped answering",
         [&] { server.fault("GET", metadataPath, HttpFaults::drop(HttpFault::Drop::beforeStatus), {0, true}); }, false},
        {"a 503", [&] { server.fault("GET", metadataPath, HttpFaults::errorStatus(503, "UNAVAILABLE", HttpFault::ErrorShape::flat)); },
         false},
        {"withdrawn", [&] { audio.state = QStringLiteral("deleted"); }, true},
        {"expired", [&] { audio.metadataOverrides = {{QStringLiteral("expiresAt"), QStringLiteral("2025-01-31T08:00:00Z")}}; },
         true},
        {"not JSON", [&] { server.fault("GET", metadataPath, answeredWith(HttpAnswer{200, {}, "<html>busy</html>"})); }, true},
    };
    // Each round first undoes the previous row and plays once successfully, so a verified copy
    // exists before the row's condition is arranged. After a row that removed the copy, that
    // playback downloads it again.
    for (const Row &row : rows) {
        server.clearFaults();
        audio.state = QStringLiteral("available");
        audio.metadataOverrides = {};
        ASSERT_TRUE(playback(QLatin1String(upperId)).value) << row.name;
        row.arrange();
        EXPECT_FALSE(playback(QLatin1String(upperId)).value) << row.name;
        EXPECT_EQ(QFileInfo::exists(copyPath()), !row.removesCopy) << row.name;
    }
    // The loop only checks that no address came back. The unreadable answer is repeated here to
    // pin down the error type, which is the parser's own and not a product sentence.
    server.clearFaults();
    audio.state = QStringLiteral("available");
    server.fault("GET", metadataPath, answeredWith(HttpAnswer{200, {}, "<html>busy</html>"}));
    EXPECT_TRUE(playback(QLatin1String(upperId)).errorAs<JsonError>());
}

// The client touches no file when it is made, on the thread its owner makes it on: the first
// download makes the cache folder, private, and a folder that cannot be made fails that download.
TEST_F(CloudAudioClientTest, TheFirstDownloadMakesTheCacheFolderPrivateAndOneThatCannotBeMadeFailsIt)
{
    // The fixture's client already exists at this point, so its construction did not create the
    // folder.
    EXPECT_FALSE(QFileInfo::exists(cache));
    hosted.audio.store(QLatin1String(lowerId), canonicalWav());
    ASSERT_TRUE(playback(QLatin1String(upperId)).value);
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(cache).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0700u);

    // An ordinary file stands where a parent folder would be needed, so creating the cache folder
    // fails whatever the user's permissions are, even for the superuser.
    QFile(home.filePath(QStringLiteral("file"))).open(QIODevice::WriteOnly);
    cache = home.filePath(QStringLiteral("file/cloud-audio-cache"));
    client = makeClient();
    EXPECT_TRUE(playback(QLatin1String(upperId)).errorAs<FileError>());
    EXPECT_FALSE(QFileInfo::exists(cache));
}

// The scheduler's time is moved by hand, so the limit is tested without waiting. At 29 seconds a
// twenty-second limit would have ended the request already; at 31 seconds the thirty-second one
// must have.
TEST_F(CloudAudioClientTest, TransfersMayStayIdleForThirtySecondsWhereAccountRequestsGetTwenty)
{
    auto gate = std::make_shared<HttpGate>();
    hosted.audio.store(QLatin1String(lowerId), canonicalWav());
    hosted.server().fault("GET", audioPath(QLatin1String(upperId)).toLatin1() + "/metadata", HttpFaults::stall(gate));
    SharedTask<QUrl> playing(client->playbackURL(QLatin1String(upperId)));
    // The clock may move only once the request is held at the server; before that there would be
    // no idle transfer to time.
    ASSERT_TRUE(runUntil([&] { return hosted.server().stalled() == 1; }));
    scheduler.advance(29s);
    // Lets a timeout that was already queued arrive, so that the unfinished state checked next
    // means something.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(playing.isFinished());
    scheduler.advance(2s);
    const auto timedOut = cloudOutcomeOf(playing).errorAs<HttpTransferError>();
    ASSERT_TRUE(timedOut);
    EXPECT_EQ(timedOut->errorCase(), HttpTransferError::Case::timedOut);
    // Opened only after the outcome is known, so a late answer cannot take the place of the
    // timeout.
    gate->open();
}

} // namespace cloud_audio_client_test
