// SPDX-License-Identifier: GPL-3.0-or-later
// What a playback download accepts, and what it leaves behind when it does not.
#include "CloudAudioClientFixture.h"

#include <QuorvantisProduct/playback/PlaybackFileLook.h>

#include <tests/support/MainThreadPulse.h>

#include <QFileInfo>

#include <future>

#include <sys/stat.h>
#include <unistd.h>

namespace cloud_audio_download_test {

const std::string kNotDownloadable = "Cloud audio could not be downloaded. It may have expired; refresh the library and try again.";
const std::string kExceeded = "Cloud audio exceeded its declared size.";
const std::string kChecksum = "Cloud audio failed its size or checksum check. Refresh the library to retry.";

class CloudAudioDownloadTest : public CloudAudioClientFixture {
protected:
    // The download answered with exactly `body` after these fields, its end told by the closing
    // connection alone (no Content-Length).
    void answerDownloadWith(const QByteArray &body, const QByteArray &digest)
    {
        hosted.server().answerRaw(audioPath(QLatin1String(upperId)).toLatin1(),
                                  "HTTP/1.1 200 OK\r\nContent-Type: audio/wav\r\nX-Audio-SHA256: " + digest
                                      + "\r\nConnection: close\r\n\r\n" + body);
    }

    QByteArray audioTarget() const { return audioPath(QLatin1String(upperId)).toLatin1(); }

    const QByteArray wav = canonicalWav();
};

// Holds the thread of Play's file calls from the first hold() until release() or its end:
// whatever is handed to it meanwhile waits, as behind a disk that stopped answering.
class HeldPlaybackFiles {
public:
    HeldPlaybackFiles() = default;
    HeldPlaybackFiles(const HeldPlaybackFiles &) = delete;
    HeldPlaybackFiles &operator=(const HeldPlaybackFiles &) = delete;
    ~HeldPlaybackFiles() { release(); }

    void hold()
    {
        if (std::exchange(m_used, true))
            return;
        m_held = true;
        static_cast<void>(playback_file_look::pool().run([released = m_released.get_future().share()] { released.wait(); }));
    }

    void release()
    {
        if (std::exchange(m_held, false))
            m_released.set_value();
    }

private:
    std::promise<void> m_released;
    bool m_used = false;
    bool m_held = false;
};

TEST_F(CloudAudioDownloadTest, OnlyAWholeCanonicalAnswerWithTheMetadatasFingerprintBecomesTheCachedCopy)
{
    struct Row {
        const char *name;
        std::function<void()> arrange;
        std::string sentence;   // empty: accepted
    };
    HostedAudio &audio = hosted.audio;
    HttpStandIn &server = hosted.server();
    const QByteArray digest = digestOf(wav).toLatin1();
    QByteArray corrupted = wav;
    corrupted[1000] = char(corrupted[1000] ^ 1);
    // A self-consistent description of a file whose header claims two PCM bytes more.
    const QByteArray misheaded = CanonicalCloudWAV::header(wav.size() - 44 + 2) + wav.mid(44);
    const Row rows[] = {
        {"as stored", [] {}, {}},
        {"a parameter after the type", [&] { audio.contentType = "audio/wav; charset=x"; }, {}},
        {"a 206",
         [&] {
             server.fault("GET", audioTarget(),
                          answeredWith(HttpAnswer{206, {{"Content-Type", "audio/wav"}, {"X-Audio-SHA256", digest}}, wav}));
         },
         kNotDownloadable},
        {"a 302", [&] { server.fault("GET", audioTarget(), HttpFaults::redirect(hosted.origin().toLatin1() + "/elsewhere")); },
         kNotDownloadable},
        {"audio/x-wav", [&] { audio.contentType = "audio/x-wav"; }, kNotDownloadable},
        {"Audio/WAV", [&] { audio.contentType = "Audio/WAV"; }, kNotDownloadable},
        {"no digest field", [&] { audio.sendsDigestHeader = false; }, kNotDownloadable},
        {"another digest", [&] { audio.digestHeader = digestOf("another file").toLatin1(); }, kNotDownloadable},
        {"a longer declared length", [&] { server.fault("GET", audioTarget(), HttpFaults::declaredLengthAbove(1)); },
         kNotDownloadable},
        {"one byte more, chunked", [&] { server.fault("GET", audioTarget(), HttpFaults::chunkedBody(wav.size() + 1)); },
         kExceeded},
        {"far more, chunked", [&] { server.fault("GET", audioTarget(), HttpFaults::chunkedBody(wav.size() + 64 * 1024 * 1024)); },
         kExceeded},
        {"a header not of its length", [&] { audio.store(QLatin1String(lowerId), misheaded); }, kChecksum},
        // Scripted answers stay for the rows after them.
        {"one byte more, undeclared", [&] { answerDownloadWith(wav + 'x', digest); }, kExceeded},
        {"one byte less, undeclared", [&] { answerDownloadWith(wav.chopped(1), digest); }, kChecksum},
        {"one corrupted byte", [&] { answerDownloadWith(corrupted, digest); }, kChecksum},
        {"nothing at all", [&] { answerDownloadWith({}, digest); }, kChecksum},
    };
    for (const Row &row : rows) {
        server.clearFaults();
        audio.contentType = "audio/wav";
        audio.sendsDigestHeader = true;
        audio.digestHeader.reset();
        audio.store(QLatin1String(lowerId), wav);
        client->removeCachedAudio(QLatin1String(lowerId));
        row.arrange();
        const CloudOutcome<QUrl> outcome = playback(QLatin1String(upperId));
        EXPECT_EQ(outcome.productError(), row.sentence) << row.name;
        if (row.sentence.empty()) {
            ASSERT_TRUE(outcome.value) << row.name;
            QFile copy(outcome.value->toLocalFile());
            ASSERT_TRUE(copy.open(QIODevice::ReadOnly)) << row.name;
            EXPECT_EQ(copy.readAll(), wav) << row.name;
            EXPECT_EQ(cacheEntries(), QStringList{QLatin1String(lowerId) + QStringLiteral(".wav")}) << row.name;
        } else {
            // No download file remains and no verified copy exists.
            EXPECT_TRUE(cacheEntries().isEmpty()) << row.name << ": " << cacheEntries().join(u' ').toStdString();
        }
    }
}

TEST_F(CloudAudioDownloadTest, ADownloadFileThatCannotBeCreatedFailsWithItsOwnSentence)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "the superuser writes into any folder; the unprivileged pass covers this";
    hosted.audio.store(QLatin1String(lowerId), wav);
    // The client's first download made the cache folder; the next one cannot write into it.
    ASSERT_TRUE(playback(QLatin1String(upperId)).value);
    ASSERT_TRUE(QFile::remove(cache + u'/' + QLatin1String(lowerId) + QStringLiteral(".wav")));
    ASSERT_EQ(::chmod(QFile::encodeName(cache).constData(), 0500), 0);
    const CloudOutcome<QUrl> outcome = playback(QLatin1String(upperId));
    ASSERT_EQ(::chmod(QFile::encodeName(cache).constData(), 0700), 0);
    EXPECT_EQ(outcome.productError(), "Audio download could not create a private cache file.");
    EXPECT_TRUE(cacheEntries().isEmpty());
}

TEST_F(CloudAudioDownloadTest, CancellingMidBodyEndsInACancellationAndRemovesTheDownloadFile)
{
    hosted.audio.store(QLatin1String(lowerId), wav);
    hosted.server().fault("GET", audioTarget(), HttpFaults::trickle(4096, std::chrono::milliseconds(20)));
    CancellationSource cancellation;
    SharedTask<QUrl> playing(client->playbackURL(QLatin1String(upperId), cancellation.token()));
    ASSERT_TRUE(runUntil([&] { return cacheEntries().size() == 1 && cacheEntries().first().endsWith(QStringLiteral(".part")); }));
    cancellation.cancel();
    EXPECT_TRUE(cloudOutcomeOf(playing).errorAs<CancellationError>());
    EXPECT_TRUE(cacheEntries().isEmpty());
}

TEST_F(CloudAudioDownloadTest, ACacheDiskThatStopsAnsweringDuringADownloadEndsPlayWithItsSentenceWhileTheLoopRuns)
{
    using namespace std::chrono_literals;
    hosted.audio.store(QLatin1String(lowerId), wav);
    // The disk stops answering once the cached copy was looked at and the audio is asked for.
    HeldPlaybackFiles disk;
    hosted.server().observe([&](const HttpStandIn::Request &request) {
        if (request.method == "GET" && request.path == audioTarget())
            disk.hold();
    });
    const MainThreadPulse pulse;
    const CloudOutcome<QUrl> outcome =
        cloudOutcomeOf(SharedTask<QUrl>(client->playbackURL(QLatin1String(upperId))), playback_file_look::kLimit + 10s);
    EXPECT_EQ(outcome.productError(), playback_file_look::notAnswering().description().toStdString());
    EXPECT_LT(pulse.worstLateness(), 500ms);
    // Not one file call of the download was made by the loop's thread.
    EXPECT_TRUE(cacheEntries().isEmpty()) << cacheEntries().join(u' ').toStdString();

    // Once the disk answers, the download's file calls end in order: Play again finds the copy.
    disk.release();
    const CloudOutcome<QUrl> again = playback(QLatin1String(upperId));
    ASSERT_TRUE(again.value);
    QFile copy(again.value->toLocalFile());
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), wav);
    EXPECT_EQ(downloads(), 1);
    EXPECT_EQ(cacheEntries(), QStringList{QLatin1String(lowerId) + QStringLiteral(".wav")});
}

} // namespace cloud_audio_download_test
