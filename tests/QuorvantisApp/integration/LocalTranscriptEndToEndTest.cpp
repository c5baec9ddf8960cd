// SPDX-License-Identifier: GPL-3.0-or-later
// The real executable's local transcription of the sound server's tone, with the recognizer
// stand-in writing what a real recognizer may write: bytes that are not UTF-8 keep the words around
// them, a language the recognizer does not know is named as the cause of every refused start, and
// a transcript at the recognizer's output limit is saved whole while the application keeps
// answering.
#include <tests/QuorvantisApp/integration/ApplicationControl.h>

#include <QuorvantisLocalIntegration/process/LocalProcessRunner.h>

#include <QElapsedTimer>
#include <QJsonArray>

#include <gtest/gtest.h>

#include <algorithm>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace LocalTranscriptEndToEndTest {

using namespace application_control;

// Records a second of the tone and waits for the recorder to be ready again; whether it was.
testing::AssertionResult recordASecond(SignedInLocalApplication &launched)
{
    const QString &socket = launched.socket;
    if (!controlRequest(socket, u"recording.start"_s).value(u"ok"_s).toBool())
        return testing::AssertionFailure() << "the start was refused";
    if (phaseOnceItIs(socket, u"recording"_s, 10s) != u"recording"_s)
        return testing::AssertionFailure() << "no recording: " << launched.process().standardError().constData();
    runUntil([] { return false; }, 1s);
    if (!controlRequest(socket, u"recording.stop"_s).value(u"ok"_s).toBool())
        return testing::AssertionFailure() << "the stop was refused";
    if (phaseOnceItIs(socket, u"ready"_s, 30s) != u"ready"_s)
        return testing::AssertionFailure() << "not ready again: " << launched.process().standardError().constData();
    return testing::AssertionSuccess();
}

// A recognizer's byte-level tokens can leave a stray byte or half a character in its text file.
TEST(LocalTranscriptEndToEnd, ATranscriptWithBytesThatAreNotUtf8IsSavedWithItsWords)
{
    SignedInLocalApplication launched(u"replaced below"_s);
    stand_in::writeModel(launched.data.filePath(u"model.bin"_s),
                         {.textBytes = QByteArray("hello w\xc1orld \xe4\xb8 from the tone")});
    ASSERT_TRUE(launched.started());
    ASSERT_TRUE(recordASecond(launched));

    const QJsonObject newest = newestRecordingOnceFinal(launched.socket, 10s);
    const QString kept = u"hello w\uFFFDorld \uFFFD\uFFFD from the tone"_s;
    EXPECT_EQ(newest.value(u"transcriptionState"_s).toString(), u"complete"_s) << QJsonDocument(newest).toJson().constData();
    EXPECT_EQ(newest.value(u"rawText"_s).toString(), kept);
    EXPECT_EQ(newest.value(u"segments"_s).toArray().first().toObject().value(u"text"_s).toString(), kept);
    EXPECT_EQ(controlRequest(launched.socket, u"status"_s).value(u"result"_s).toObject().value(u"error"_s), QJsonValue());
    EXPECT_TRUE(launched.process().terminate());
}

// A megabyte of text in every live round and in the final run: while the run ends and the
// transcript is saved, a client that asks for the status every 50 ms is answered each time within
// 250 ms, on a loaded machine too (the main thread's own stalls are the benchmark's:
// LocalTranscriptAtTheLimitBenchmark), and the saved entry holds the whole text.
TEST(LocalTranscriptEndToEnd, ATranscriptAtTheLimitIsSavedWhileStatusKeepsAnswering)
{
    const QString sentence = u"Hello from the tone, and another sentence of a long dictation. "_s;
    SignedInLocalApplication launched(sentence);
    stand_in::writeModel(launched.data.filePath(u"model.bin"_s),
                         {.text = sentence, .outputBytes = LocalProcessRunner::kOutputLimitBytes});
    ASSERT_TRUE(launched.started());
    const QString &socket = launched.socket;
    ASSERT_TRUE(controlRequest(socket, u"recording.start"_s).value(u"ok"_s).toBool());
    ASSERT_EQ(phaseOnceItIs(socket, u"recording"_s, 10s), u"recording"_s) << launched.process().standardError().constData();
    runUntil([] { return false; }, 1s);
    ASSERT_TRUE(controlRequest(socket, u"recording.stop"_s).value(u"ok"_s).toBool());

    const auto isComplete = [](const QJsonObject &recording) {
        return recording.value(u"transcriptionState"_s).toString() == u"complete"_s;
    };
    qint64 slowest = 0;
    int answers = 0;
    bool saved = false;
    runUntilAskingEvery(
        50ms,
        [&] {
            QElapsedTimer asked;
            asked.start();
            const QJsonObject status = controlRequest(socket, u"status"_s);
            slowest = std::max(slowest, asked.elapsed());
            answers += status.value(u"ok"_s).toBool() ? 1 : 0;
            const QJsonArray items = controlRequest(socket, u"recordings.list"_s, {{u"limit"_s, 1}})
                                         .value(u"result"_s).toObject().value(u"items"_s).toArray();
            saved = !items.isEmpty() && isComplete(items.first().toObject());
            return saved;
        },
        60s);
    ASSERT_TRUE(saved) << launched.process().standardError().constData();
    EXPECT_GT(answers, 0);
    EXPECT_LT(slowest, 250) << "the status was once unanswered for " << slowest << " ms";

    const QByteArray written = sentence.toUtf8().repeated(LocalProcessRunner::kOutputLimitBytes / sentence.size() + 1)
                                   .left(LocalProcessRunner::kOutputLimitBytes);
    const QJsonObject newest = newestRecording(socket);
    EXPECT_EQ(newest.value(u"rawText"_s).toString().trimmed(), QString::fromUtf8(written).trimmed());
    EXPECT_TRUE(launched.process().terminate());
}

// whisper-cli prints its usage and exits 0 for a language it does not know: the start is refused
// with a sentence that names the language, never blamed on the recording. Twenty starts in a row,
// each once the recorder is ready again, are each refused with it and leave nothing in the Library.
TEST(LocalTranscriptEndToEnd, ALanguageTheRecognizerDoesNotKnowIsNamed)
{
    SignedInLocalApplication launched(u"hello from the tone"_s,
                                      [](ProductPreferences &preferences) { preferences.language = u"xx-YY"_s; });
    ASSERT_TRUE(launched.started());
    const QString &socket = launched.socket;
    const QString sentence =
        u"Local recognition does not know the language “xx-YY”. Choose Auto-detect or another language in Settings."_s;

    for (int attempt = 1; attempt <= 20; ++attempt) {
        SCOPED_TRACE(attempt);
        ASSERT_EQ(phaseOnceItIs(socket, u"ready"_s, 10s), u"ready"_s);
        const QJsonObject refused = controlRequest(socket, u"recording.start"_s);
        EXPECT_FALSE(refused.value(u"ok"_s).toBool());
        EXPECT_EQ(refused.value(u"error"_s).toObject().value(u"message"_s).toString(), sentence)
            << QJsonDocument(refused).toJson().constData();
    }
    const QJsonObject status = controlRequest(socket, u"status"_s).value(u"result"_s).toObject();
    EXPECT_EQ(status.value(u"error"_s).toString(), sentence) << QJsonDocument(status).toJson().constData();
    EXPECT_EQ(newestRecording(socket), QJsonObject());
    EXPECT_TRUE(launched.process().terminate());
}

}
