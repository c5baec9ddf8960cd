// SPDX-License-Identifier: GPL-3.0-or-later
// A saved recording's retained WAV fed through a retry-mode session, on a fake socket: what is
// refused before the file is opened, how the payload is queued, the waits for ready and for room,
// and a file that changes while it streams.
#include "HostedStreamingFixture.h"

#include <QuorvantisLib/capture/CaptureWav.h>
#include <QuorvantisProduct/model/ProductError.h>
#include <QuorvantisProduct/model/TranscriptionRetryError.h>

#include <tests/support/TemporaryHome.h>

#include <QFile>

#include <sys/stat.h>

namespace hosted_streaming_saved_audio_test {

using namespace std::chrono_literals;

// Sessions are made with this ID and answer() sends it back as `recordingId`, so the final text
// belongs to the recording being retried.
const QString kSavedRecordingID = QStringLiteral("0f1e2d3c-4b5a-4968-8776-655443322120");
const std::string kChanged =
    "The recording changed. Refresh Library before trying again. Its existing audio and text were preserved.";
const std::string kUnavailable = "The original saved audio is not available on this computer.";

// The members go in last, and insert() replaces an existing key, so a test can override even
// `type` or `sessionId`.
QJsonObject savedAudioEvent(const QString &type, const QJsonObject &members = {})
{
    QJsonObject event{{"type", type}, {"sessionId", kHostedStreamingCaptureID}};
    for (auto member = members.begin(); member != members.end(); ++member)
        event.insert(member.key(), member.value());
    return event;
}

// The sentence of a user-facing error, else the type of what ended `task`; empty for a result.
std::string savedAudioEnd(const CloudOutcome<RecordingProviderResult> &outcome)
{
    // Success is the empty string, so a row that expects a sentence fails when the feed
    // unexpectedly gives a result.
    if (outcome.value)
        return {};
    if (const auto retry = outcome.errorAs<TranscriptionRetryError>())
        return retry->description().toStdString();
    if (outcome.errorAs<CancellationError>())
        return "cancelled";
    if (const auto product = outcome.errorAs<ProductError>())
        return product->description().toStdString();
    return "another error";
}

// Public: the tables' rows prepare the file through it.
class HostedStreamingSavedAudioTest : public HostedStreamingFixture {
public:
    void SetUp() override
    {
        // The saved-audio capability is added to the current ones, and the same JSON serves both
        // the credential and ready(), so what was agreed and what the service announces match.
        protocol = HostedWireProtocol{QStringLiteral("1.0"),
                                      HostedWireProtocol::current().capabilities + QStringList{"saved-audio-retry"}}
                       .toJson();
        credential.wireProtocol = HostedWireProtocol::fromJson(protocol);
    }

    // A capture WAV of `payloadBytes` at `name`, and its fingerprint.
    RetainedTranscriptionAudio savedWav(qint64 payloadBytes, const QString &name = QStringLiteral("saved.wav"))
    {
        // The byte pattern has a period of 251, which makes the content at each offset predictable
        // for tests that alter the file afterwards.
        QByteArray pcm(qsizetype(payloadBytes), '\0');
        for (qsizetype index = 0; index < pcm.size(); ++index)
            pcm[index] = char(index * 13 % 251);
        // This sets the fixture's `url`, which feed() reads, so the file prepared last is the one
        // that gets fed.
        url = QUrl::fromLocalFile(home.filePath(name));
        writeCaptureWav(pcm, url);
        // The fingerprint is taken once the file is complete. Whatever a test does to the file
        // later is therefore a difference from it.
        return RetainedTranscriptionAudio(url);
    }

    // A retry-mode session for `sourceBytes` whose connection listens on its fake socket.
    std::shared_ptr<HostedStreamingSession> retrySession(qint64 sourceBytes)
    {
        // The session comes back connected but not ready: session.ready has to be given through
        // ready(), which leaves each test free to act before it.
        auto session = makeSession([&](HostedStreamingSession::Parts &parts) {
            parts.retryRecordingID = kSavedRecordingID;
            parts.retrySourceByteLength = sourceBytes;
        });
        EXPECT_TRUE(settle([&] { return !sockets.made.empty() && sockets.last().isReceiving(); }));
        return session;
    }

    void ready(HostedStreamingSession &session, const QJsonObject &extra = {})
    {
        QJsonObject members = protocol;
        members.insert("maxAudioDurationMs", 3'600'000);
        members.insert("format", QJsonObject{{"encoding", "pcm_s16le"}, {"sampleRateHz", 24000}, {"channels", 1}});
        // The extra members are inserted after the defaults and replace them, so passing
        // `maxAudioDurationMs` as 500 takes the place of the hour set above.
        for (auto member = extra.begin(); member != extra.end(); ++member)
            members.insert(member.key(), member.value());
        HostedStreamingSessionAccess::handle(session, savedAudioEvent("session.ready", members));
    }

    // Starts the feed and returns at once with its task, so a test can act while the feed waits.
    // The fingerprint is passed apart from `url` because some tests put something else at that
    // path in between.
    SharedTask<RecordingProviderResult> feed(HostedStreamingSession &session, const RetainedTranscriptionAudio &fingerprint,
                                             CancellationToken cancellation = {})
    {
        return SharedTask<RecordingProviderResult>(session.finishSavedAudio(url, fingerprint, std::move(cancellation)));
    }

    // Text frames are matched by substring, so this counts whatever text mentions input.finish, on
    // the newest socket only.
    qsizetype finishesSent() { return sockets.last().sentTexts().filter(QStringLiteral("input.finish")).size(); }

    // Acknowledges `bytes` and answers the input's end with the final text.
    void answer(HostedStreamingSession &session, qint64 bytes)
    {
        // One acknowledgement covers the whole payload, hence the equal numbers. Call this only
        // after the chunks and input.finish have gone out, since it acknowledges all the audio and
        // then delivers the final text.
        HostedStreamingSessionAccess::handle(session, savedAudioEvent("audio.accepted", {{"totalBytes", bytes}, {"bytes", bytes}}));
        HostedStreamingSessionAccess::handle(
            session, savedAudioEvent("final", {{"transcript", QJsonObject{{"sessionId", kHostedStreamingCaptureID}, {"text", "again"}}},
                                              {"recordingId", kSavedRecordingID}}));
    }

    TemporaryHome home;
    // The file that feed() reads. savedWav() sets it, and a row may point it elsewhere, as the
    // symbolic link row does.
    QUrl url;
    QJsonObject protocol;
};

// Each row spoils one condition and leaves the others valid, so the expected sentence can be
// traced to that condition. The session must stay untouched: nothing queued and no outcome.
TEST_F(HostedStreamingSavedAudioTest, WhatIsRefusedBeforeAnyAudioIsQueued)
{
    struct Row {
        const char *name;
        std::function<RetainedTranscriptionAudio(HostedStreamingSavedAudioTest &)> prepare;
        // False makes a plain session that was given neither a recording ID nor a source length.
        bool retryParameters;
        // What savedAudioEnd() must return for the feed.
        std::string end;
    };
    // The sessions expect 4,800 bytes. The first row's file has 4,802, one 16-bit sample more,
    // which is enough to be refused.
    const Row rows[] = {
        {"a fingerprint of another length", [](auto &test) { return test.savedWav(4'802); }, true, kChanged},
        {"a session without retry parameters", [](auto &test) { return test.savedWav(4'800); }, false, kChanged},
        {"a missing file",
         [](auto &test) {
             // The fingerprint needs the file, so it is taken before the removal. The feed then
             // fails on the path and not on a bad fingerprint.
             const RetainedTranscriptionAudio fingerprint = test.savedWav(4'800);
             QFile::remove(test.url.toLocalFile());
             return fingerprint;
         },
         true, kUnavailable},
        {"a symbolic link",
         [](auto &test) {
             // The target is a valid recording that matches its fingerprint, so the link itself is
             // the only ground for the refusal.
             const RetainedTranscriptionAudio fingerprint = test.savedWav(4'800, QStringLiteral("target.wav"));
             const QString link = test.home.filePath(QStringLiteral("link.wav"));
             QFile::link(test.url.toLocalFile(), link);
             test.url = QUrl::fromLocalFile(link);
             return fingerprint;
         },
         true, kUnavailable},
        {"a FIFO",
         [](auto &test) {
             const RetainedTranscriptionAudio fingerprint = test.savedWav(4'800);
             // mkfifo() fails on a path that exists, so the regular file has to go first.
             QFile::remove(test.url.toLocalFile());
             ::mkfifo(QFile::encodeName(test.url.toLocalFile()).constData(), 0600);
             // A plain blocking open of a FIFO for reading waits for a writer, and none ever comes
             // here. A feed that opened it that way would hang instead of reporting the file as
             // unavailable.
             return fingerprint;
         },
         true, kUnavailable},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const RetainedTranscriptionAudio fingerprint = row.prepare(*this);
        const auto session = row.retryParameters ? retrySession(4'800) : makeSession();
        const SharedTask<RecordingProviderResult> fed = feed(*session, fingerprint);
        EXPECT_EQ(savedAudioEnd(outcomeOf(fed)), row.end);
        EXPECT_TRUE(HostedStreamingSessionAccess::pendingChunkSizes(*session).empty());
        EXPECT_FALSE(HostedStreamingSessionAccess::hasOutcome(*session)) << "the session was touched";
        // The refusal leaves the session alive, so it is ended here before the next row makes its
        // own.
        session->cancel();
    }
}

TEST_F(HostedStreamingSavedAudioTest, ThePayloadGoesOutInChunksOfAtMost24000BytesThenTheInputEnds)
{
    // 48,002 bytes split into two full chunks and a rest of 2. Exactly 24,000 bytes give one
    // chunk, with no empty one after it.
    const std::pair<qint64, std::vector<qsizetype>> rows[] = {
        {48'002, {24'000, 24'000, 2}},
        {24'000, {24'000}},
    };
    for (const auto &[payload, chunks] : rows) {
        SCOPED_TRACE(payload);
        const RetainedTranscriptionAudio fingerprint = savedWav(payload);
        const auto session = retrySession(payload);
        ready(*session);
        const SharedTask<RecordingProviderResult> fed = feed(*session, fingerprint);
        // The input's end goes out after the audio, so once it is seen the list of chunks is
        // complete and can be compared.
        ASSERT_TRUE(settle([&] { return finishesSent() == 1; }));
        EXPECT_EQ(sentAudio(), chunks);
        // The feed's result depends on the service's final text, so without this answer the task
        // would not finish with "again".
        answer(*session, payload);
        const CloudOutcome<RecordingProviderResult> outcome = outcomeOf(fed);
        ASSERT_TRUE(outcome.value) << savedAudioEnd(outcome);
        EXPECT_EQ(outcome.value->rawText, QStringLiteral("again"));
    }
}

TEST_F(HostedStreamingSavedAudioTest, TheFinishCarriesTheSessionsCaptureAndLanguageTheFileAndThePayloadsDuration)
{
    holdCredential();
    const auto session = makeSession();
    // No file is created at this path by the test. The duration has to come from the payload
    // length passed in.
    const QUrl file = QUrl::fromLocalFile(QStringLiteral("/tmp/saved.wav"));
    // At 24,000 samples per second of 2 bytes each, a second takes 48,000 bytes: 48,000,000 /
    // 48,000 = 1,000 seconds, and 24,000 bytes are half a second. The last row is a single sample,
    // which must not round to zero.
    const std::pair<qint64, double> rows[] = {
        {48'000'000, 1'000.0},
        {86'400'000, 1'800.0},
        {24'000, 0.5},
        {2, 2.0 / 48'000},
    };
    for (const auto &[payload, seconds] : rows) {
        SCOPED_TRACE(payload);
        const RecordingTranscriptionRequest request = HostedStreamingSessionAccess::savedAudioRequest(*session, file, payload);
        EXPECT_EQ(request.captureID, kHostedStreamingCaptureID);
        EXPECT_EQ(request.language, QStringLiteral("en"));
        EXPECT_EQ(request.audioURL, file);
        EXPECT_DOUBLE_EQ(request.duration.count(), seconds);
    }
}

TEST_F(HostedStreamingSavedAudioTest, TheFileIsReadAndQueuedOffTheSessionsThread)
{
    // Through finishSavedAudio() the whole payload went out (the tables above); called on the
    // session's own thread, the job refuses before it opens the file or waits for ready.
    const RetainedTranscriptionAudio fingerprint = savedWav(4'800);
    const auto session = retrySession(4'800);
    // The file, its fingerprint and the length all agree, so the calling thread is the only ground
    // left for the refusal.
    EXPECT_THROW(HostedStreamingSessionAccess::queueSavedAudio(*session, url, fingerprint), std::logic_error);
    EXPECT_TRUE(HostedStreamingSessionAccess::pendingChunkSizes(*session).empty());
}

TEST_F(HostedStreamingSavedAudioTest, AChunkIsTakenWhileTheQueueHoldsAtMost480000BytesWithIt)
{
    holdCredential();   // no connection, so no sender takes the queue
    const auto session = makeSession([](HostedStreamingSession::Parts &parts) {
        parts.retryRecordingID = kSavedRecordingID;
        parts.retrySourceByteLength = 24'000;
    });
    // Readiness is set directly because no connection exists that could receive session.ready.
    HostedStreamingSessionAccess::setReady(*session);
    // 456,000 bytes leave room for exactly one full chunk: 456,000 + 24,000 = 480,000, which is
    // still accepted. At 48,000 bytes per second the limit is ten seconds of audio.
    session->appendPCM(QByteArray(456'000, '\x01'));
    EXPECT_TRUE(HostedStreamingSessionAccess::offerSavedChunk(*session, QByteArray(24'000, '\x02')));
    EXPECT_EQ(HostedStreamingSessionAccess::pendingBytes(*session), 480'000);
    // Even one more sample is over the limit. The offer returns false and leaves the queue as it
    // was, so the same chunk can be offered again later.
    EXPECT_FALSE(HostedStreamingSessionAccess::offerSavedChunk(*session, QByteArray(2, '\x03')));
    EXPECT_EQ(HostedStreamingSessionAccess::pendingBytes(*session), 480'000);
}

TEST_F(HostedStreamingSavedAudioTest, BeforeReadyTheFeedWaitsUntilTheSessionFailsTimeRunsOutOrItIsCancelled)
{
    struct Row {
        const char *name;
        // Ends the wait in the row's own way, once the feed has been seen waiting.
        std::function<void(HostedStreamingSession &, CancellationSource &)> end;
        std::string sentence;
        // The states reported meanwhile; none: not looked at (the start deadline is due as well).
        std::optional<std::size_t> states;
    };
    // The feed must tell these endings apart. A failed session passes on its own error, while an
    // input that ended or a success that came from elsewhere counts as a changed recording.
    const Row rows[] = {
        {"the start deadline",
         [this](HostedStreamingSession &, CancellationSource &) { scheduler.advance(HostedStreamingSession::kStartTimeout); },
         "The hosted provider did not connect in time. Try again.", 1},
        {"half an hour of waiting",
         [this](HostedStreamingSession &, CancellationSource &) {
             // The jump goes to the feed's own time limit. Its sentence must come out even though
             // the shorter start deadline has passed too.
             scheduler.fakeClock().set(scheduler.clock().now() + HostedStreamingSession::kSavedAudioTimeout);
         },
         "The saved audio retry timed out.", std::nullopt},
        {"the caller's cancellation", [](HostedStreamingSession &, CancellationSource &source) { source.cancel(); },
         "cancelled", 0},
        {"an allowance smaller than the payload",
         [this](HostedStreamingSession &session, CancellationSource &) {
             // Refused as the connection refuses it: the session ends with the refusal.
             try {
                 // 500 ms hold 24,000 bytes, but the payload of 48,002 lasts just over 1,000 ms,
                 // so handling this ready throws.
                 ready(session, {{"maxAudioDurationMs", 500}});
             } catch (...) {
                 HostedStreamingSessionAccess::complete(session, std::current_exception());
             }
         },
         "The current hosted allowance cannot transcribe this complete saved recording.", 1},
        {"an input ended meanwhile", [](HostedStreamingSession &session, CancellationSource &) { session.inputEnded(); },
         kChanged, 0},
        {"a success meanwhile",
         [](HostedStreamingSession &session, CancellationSource &) {
             // The result did not come from this file's audio, so the feed must not hand it on as
             // its own.
             HostedStreamingSessionAccess::complete(session, RecordingProviderResult{});
         },
         kChanged, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const RetainedTranscriptionAudio fingerprint = savedWav(48'002);
        // Reported states pile up across the rows, so each row compares the growth since this
        // point.
        const std::size_t statesBefore = reportedStates().size();
        const auto session = retrySession(48'002);
        CancellationSource cancellation;
        const SharedTask<RecordingProviderResult> fed = feed(*session, fingerprint, cancellation.token());
        // Several rounds of the 5 ms wait go by.
        runUntil([] { return false; }, 30ms);
        // Shows that the feed is really waiting. Without this check a feed that failed at once
        // could pass for one ended by the row.
        EXPECT_FALSE(fed.isFinished());
        row.end(*session, cancellation);
        EXPECT_EQ(savedAudioEnd(outcomeOf(fed)), row.sentence);
        if (row.states) {
            EXPECT_EQ(reportedStates().size(), statesBefore + *row.states);
        }
        // However the wait ends, no audio may have left before ready.
        EXPECT_TRUE(sentAudio().empty());
        session->cancel();
    }
}

TEST_F(HostedStreamingSavedAudioTest, AFileThatChangesWhileItStreamsIsRefusedAndNeverFinished)
{
    struct Row {
        const char *name;
        std::function<void(QFile &)> change;
    };
    // The sessions expect 48,002 bytes behind a 44-byte header. The first row cuts the payload to
    // 30,000, so the file runs out within the second chunk. The second adds one sample after a
    // payload that is otherwise intact.
    const Row rows[] = {
        {"truncated", [](QFile &file) { file.resize(44 + 30'000); }},
        {"grown",
         [](QFile &file) {
             file.open(QIODevice::Append);
             file.write(QByteArray(2, '\x05'));
             file.close();
         }},
        {"one byte changed in place",
         [](QFile &file) {
             file.open(QIODevice::ReadWrite);
             // Byte 10 of the payload was written as 10 * 13 % 251 = 130 and becomes 127. The
             // length stays the same, so a check of the size alone would miss this change.
             file.seek(44 + 10);
             file.write(QByteArray(1, '\x7f'));
             file.close();
         }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const RetainedTranscriptionAudio fingerprint = savedWav(48'002);
        const auto session = retrySession(48'002);
        const SharedTask<RecordingProviderResult> fed = feed(*session, fingerprint);
        // Gives the feed time to start and reach its wait for ready, so that the change comes
        // after its start and before any audio goes out.
        runUntil([] { return false; }, 20ms);
        QFile file(url.toLocalFile());
        row.change(file);
        ready(*session);
        EXPECT_EQ(savedAudioEnd(outcomeOf(fed)), kChanged);
        // Lets pending work run first, so an input.finish still on its way would be counted below.
        drain();
        EXPECT_EQ(finishesSent(), 0);
        // The input must stay open as well: a finish would have the service transcribe audio that
        // no longer matches the recording.
        EXPECT_FALSE(HostedStreamingSessionAccess::inputFinished(*session));
        session->cancel();
    }
}

} // namespace hosted_streaming_saved_audio_test
