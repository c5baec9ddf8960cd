// SPDX-License-Identifier: GPL-3.0-or-later
// The real executable's local transcription of the sound server's tone, with the recognizer
// stand-in writing what a real recognizer may write: bytes that are not UTF-8 keep the words around
// them, and a language the recognizer does not know is named as the cause.
#include <tests/QuorvantisApp/integration/ApplicationControl.h>

#include <QJsonArray>

#include <gtest/gtest.h>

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

    const QJsonObject newest = newestRecording(launched.socket);
    const QString kept = u"hello w\uFFFDorld \uFFFD\uFFFD from the tone"_s;
    EXPECT_EQ(newest.value(u"transcriptionState"_s).toString(), u"complete"_s) << QJsonDocument(newest).toJson().constData();
    EXPECT_EQ(newest.value(u"rawText"_s).toString(), kept);
    EXPECT_EQ(newest.value(u"segments"_s).toArray().first().toObject().value(u"text"_s).toString(), kept);
    EXPECT_EQ(controlRequest(launched.socket, u"status"_s).value(u"result"_s).toObject().value(u"error"_s), QJsonValue());
    EXPECT_TRUE(launched.process().terminate());
}

// whisper-cli prints its usage and exits 0 for a language it does not know: the start is refused
// with a sentence that names the language, never blamed on the recording.
TEST(LocalTranscriptEndToEnd, ALanguageTheRecognizerDoesNotKnowIsNamed)
{
    SignedInLocalApplication launched(u"hello from the tone"_s,
                                      [](ProductPreferences &preferences) { preferences.language = u"xx-YY"_s; });
    ASSERT_TRUE(launched.started());
    const QString &socket = launched.socket;

    controlRequest(socket, u"recording.start"_s);
    const auto hasError = [](const QJsonObject &status) { return !status.value(u"error"_s).toString().isEmpty(); };
    const QJsonObject refused = resultOnceIt(socket, u"status"_s, hasError, 10s);
    EXPECT_EQ(refused.value(u"error"_s).toString(),
              u"Local recognition does not know the language “xx-YY”. Choose Auto-detect or another language in Settings."_s)
        << QJsonDocument(refused).toJson().constData();
    EXPECT_TRUE(launched.process().terminate());
}

}
