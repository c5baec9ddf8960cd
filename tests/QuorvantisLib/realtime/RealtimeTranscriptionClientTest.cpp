// SPDX-License-Identifier: GPL-3.0-or-later
#include "RealtimeClientHarness.h"

#include <gmock/gmock.h>

using namespace std::chrono_literals;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

namespace {

// The harness supplies what the tests share: the client, the fake sockets and scheduler, the
// captured log and standard error, and the count of change announcements.
class RealtimeTranscriptionClientTest : public RealtimeClientHarness {};

TEST_F(RealtimeTranscriptionClientTest, AnEmptyKeyPublishesItsErrorAndOpensNothing)
{
    // The key is handed over at construction, so the harness's client has to be replaced before
    // the start.
    client = std::make_unique<RealtimeTranscriptionClient>(QString(), home.path(), scheduler, sockets.factory());
    start();
    EXPECT_EQ(client->error(), QStringLiteral("OpenAI API key not configured"));
    EXPECT_FALSE(client->isStreaming());
    // No socket was even requested, so the key is checked before the factory is used.
    EXPECT_THAT(sockets.made, IsEmpty());
}

// The key is sent exactly as given. With its own leading blank after "Bearer " the header holds
// two spaces in a row, and the trailing blank stays too.
TEST_F(RealtimeTranscriptionClientTest, OpensTheTranscriptionEndpointWithTheBearerHeaderAlone)
{
    client = std::make_unique<RealtimeTranscriptionClient>(QStringLiteral(" sk-untrimmed "), home.path(), scheduler,
                                                           sockets.factory());
    start();
    ASSERT_EQ(sockets.made.size(), 1U);
    const HostedSocketRequest &request = socket().request;
    EXPECT_EQ(request.url, QUrl(QStringLiteral("wss://api.openai.com/v1/realtime?intent=transcription")));
    // ElementsAre pins the whole list, so an additional header would fail here as well.
    EXPECT_THAT(request.headers, ElementsAre(std::pair<QByteArray, QByteArray>("Authorization", "Bearer  sk-untrimmed ")));
    EXPECT_EQ(request.handshakeLimit, 10s);
    EXPECT_TRUE(socket().resumed);
    EXPECT_TRUE(client->isStreaming());
}

TEST_F(RealtimeTranscriptionClientTest, TheFirstFrameConfiguresTheSessionForTheTrimmedLanguage)
{
    // The expected frame when no language is sent; rows with a language add that one key to a copy
    // of it.
    const QJsonObject withoutLanguage = QJsonDocument::fromJson(R"({"type":"session.update","session":{"type":"transcription",
        "audio":{"input":{"format":{"type":"audio/pcm","rate":24000},
        "transcription":{"model":"gpt-realtime-whisper","delay":"low"},"turn_detection":null}}}})").object();
    struct Case {
        QString language;
        std::optional<QString> sent;
    };
    const Case cases[] = {
        {QStringLiteral("  de\n"), QStringLiteral("de")},
        {QStringLiteral("   "), std::nullopt},
        {QString(), std::nullopt},
    };
    for (const Case &entry : cases) {
        SCOPED_TRACE(entry.language.toStdString());
        // A start while streaming is ignored, so the previous row's session has to end before the
        // next language can take effect.
        client->stop();
        start(entry.language);
        // Has to stop the test here, because taking the first entry of an empty list is not
        // allowed.
        ASSERT_FALSE(socket().sentTexts().isEmpty());
        const QString first = socket().sentTexts().first();
        QJsonObject expected = withoutLanguage;
        // The nested objects come out of QJsonObject as copies. Each one is therefore taken out,
        // changed and put back from the innermost outwards; without the inserts the language would
        // never reach the expected frame.
        if (entry.sent) {
            QJsonObject session = expected.value(QStringLiteral("session")).toObject();
            QJsonObject audio = session.value(QStringLiteral("audio")).toObject();
            QJsonObject input = audio.value(QStringLiteral("input")).toObject();
            QJsonObject transcription = input.value(QStringLiteral("transcription")).toObject();
            transcription.insert(QStringLiteral("language"), *entry.sent);
            input.insert(QStringLiteral("transcription"), transcription);
            audio.insert(QStringLiteral("input"), input);
            session.insert(QStringLiteral("audio"), audio);
            expected.insert(QStringLiteral("session"), session);
        }
        // Comparing parsed objects keeps the order of the keys out of the test.
        EXPECT_EQ(QJsonDocument::fromJson(first.toUtf8()).object(), expected) << first.toStdString();
        // The rate is the integer, never 24000.0.
        EXPECT_THAT(first.toStdString(), HasSubstr("\"rate\":24000,"));
    }
}

TEST_F(RealtimeTranscriptionClientTest, ASecondStartWhileStreamingChangesNothing)
{
    startConfigured();
    // Leaves an error standing before the second start, since a start that was wrongly accepted
    // would clear it. Such a start would also show as a second socket or a second configuration
    // frame.
    deliver(realtimeErrorEvent(QStringLiteral("earlier trouble")));
    start(QStringLiteral("fr"));
    EXPECT_EQ(sockets.made.size(), 1U);
    EXPECT_EQ(socket().sentTexts().size(), 1);
    EXPECT_EQ(client->error(), QStringLiteral("earlier trouble"));
    EXPECT_TRUE(client->isStreaming());
}

TEST_F(RealtimeTranscriptionClientTest, AStartAfterAStopBeginsFromAnEmptySession)
{
    // The first session leaves something behind in the state that is checked later: audio bytes,
    // text, a failed item and a transport failure. Without these, the checks after the second
    // start would pass even if nothing were reset.
    startConfigured();
    client->sendAudio(QByteArray(4800, 'a'));
    deliver(realtimeDelta(QStringLiteral("A"), QStringLiteral("old words")));
    deliver(realtimeSessionEvent(QStringLiteral("conversation.item.input_audio_transcription.failed"),
                                 {{QStringLiteral("item_id"), QStringLiteral("A")}}));
    socket().drop();
    pump();
    ASSERT_TRUE(client->transportFailure());
    // A lost connection does not cost the text; the stop still returns what had arrived.
    EXPECT_EQ(client->stop(), QStringLiteral("old words"));

    startConfigured();
    EXPECT_EQ(sockets.made.size(), 2U);
    EXPECT_EQ(client->accumulatedText(), QString());
    EXPECT_EQ(client->error(), std::nullopt);
    EXPECT_EQ(client->transportFailure(), std::nullopt);
    EXPECT_TRUE(client->settlementTracker().terminalStatusByItemID.isEmpty());
    // No value means that no numbered send has finished yet, which differs from 0, the number of
    // the first one.
    EXPECT_EQ(client->completedOutboundSequence(), std::nullopt);
    EXPECT_EQ(client->uncommittedAudioBytes(), 0);
    // Audio goes out again, numbered from the start, and items begin anew.
    client->sendAudio(QByteArray(10, 'b'));
    pump();
    // The numbering restarts at 0 instead of going on from the first session's audio.
    EXPECT_EQ(client->completedOutboundSequence(), 0);
    deliver(realtimeDelta(QStringLiteral("B"), QStringLiteral("new")));
    EXPECT_EQ(client->accumulatedText(), QStringLiteral("new"));
}

// The transcript is put together from the text of each item, in the order of the items and not in
// the order their words arrive. The rows cover how an item's text comes about, where an item is
// placed, and what adds nothing.
TEST_F(RealtimeTranscriptionClientTest, ItemTextsMakeTheTranscript)
{
    struct Case {
        const char *name;
        QList<QJsonObject> events;
        QString text;
    };
    const QString a = QStringLiteral("A");
    // A completed text replaces the deltas unless it is empty. A committed item goes directly
    // after its previous item: with A, then C after A, then B after A, the order becomes A, B, C,
    // hence "one two three" although the text of C arrives first. An item already known from a
    // delta is not moved by its commit, so B before A stays "two one". An unknown previous item
    // puts the new one at the end.
    const Case cases[] = {
        {"deltas join within an item", {realtimeDelta(a, QStringLiteral("Hel")), realtimeDelta(a, QStringLiteral("lo"))}, QStringLiteral("Hello")},
        {"the completed text replaces the deltas",
         {realtimeDelta(a, QStringLiteral("Hel")), realtimeDelta(a, QStringLiteral("lo")), realtimeCompleted(a, QStringLiteral("Hello."))},
         QStringLiteral("Hello.")},
        {"an empty completed text keeps the deltas", {realtimeDelta(a, QStringLiteral("Hello")), realtimeCompleted(a, QString())}, QStringLiteral("Hello")},
        {"an empty completed text keeps an earlier one",
         {realtimeCompleted(a, QStringLiteral("First.")), realtimeCompleted(a, QString())},
         QStringLiteral("First.")},
        {"a delta without an item is the default item's",
         {realtimeSessionEvent(QStringLiteral("conversation.item.input_audio_transcription.delta"), {{QStringLiteral("delta"), QStringLiteral("Hi")}}),
          realtimeCompleted(QStringLiteral("__default__"), QStringLiteral("Hi there."))},
         QStringLiteral("Hi there.")},
        {"committed items follow their previous item",
         {realtimeCommitted(a), realtimeCommitted(QStringLiteral("C"), a), realtimeCommitted(QStringLiteral("B"), a),
          realtimeDelta(QStringLiteral("C"), QStringLiteral("three")), realtimeDelta(a, QStringLiteral("one")),
          realtimeDelta(QStringLiteral("B"), QStringLiteral("two"))},
         QStringLiteral("one two three")},
        {"an item seen in a delta first keeps its place when committed",
         {realtimeDelta(QStringLiteral("B"), QStringLiteral("two")), realtimeCommitted(a),
          realtimeCommitted(QStringLiteral("B"), a), realtimeDelta(a, QStringLiteral("one"))},
         QStringLiteral("two one")},
        {"a previous item that is not known appends",
         {realtimeCommitted(a), realtimeCommitted(QStringLiteral("B"), QStringLiteral("unknown")),
          realtimeDelta(QStringLiteral("B"), QStringLiteral("two")), realtimeDelta(a, QStringLiteral("one"))},
         QStringLiteral("one two")},
        {"a blank item is skipped",
         {realtimeDelta(a, QStringLiteral("one")), realtimeDelta(QStringLiteral("B"), QStringLiteral(" \n")),
          realtimeDelta(QStringLiteral("C"), QStringLiteral("three"))},
         QStringLiteral("one three")},
        {"a delta that is no string adds nothing",
         {realtimeDelta(a, QStringLiteral("one")),
          realtimeSessionEvent(QStringLiteral("conversation.item.input_audio_transcription.delta"),
                               {{QStringLiteral("item_id"), a}, {QStringLiteral("delta"), 5}})},
         QStringLiteral("one")},
    };
    for (const Case &entry : cases) {
        SCOPED_TRACE(entry.name);
        // Ends the previous row's session so that the start begins with no items; otherwise the
        // texts of "A" would run on from row to row.
        client->stop();
        startConfigured();
        for (const QJsonObject &event : entry.events)
            deliver(event);
        EXPECT_EQ(client->accumulatedText(), entry.text);
    }
}

TEST_F(RealtimeTranscriptionClientTest, FramesThatAreNoEventsChangeNothing)
{
    startConfigured();
    deliver(realtimeDelta(QStringLiteral("A"), QStringLiteral("kept")));
    const int changesBefore = changes;
    // The payload is a valid delta for a known item, so it is the binary kind of the frame alone
    // that keeps it out of the text.
    const QByteArray delta = QJsonDocument(realtimeDelta(QStringLiteral("A"), QStringLiteral(" lost"))).toJson();
    socket().deliver(HostedSocketMessage::binary(delta));
    // In turn: no JSON, JSON that is no object, an object without a type, a type that is no
    // string, and bytes that are not valid UTF-8.
    for (const char *frame : {"not json", "[1,2]", R"({"delta":"x","item_id":"A"})", R"({"type":5,"delta":"x"})", "\xff\xfe"})
        socket().deliver(HostedSocketMessage{HostedSocketMessage::Kind::text, QByteArray(frame)});
    // A proper event that has no bearing on the transcript; it must not cause an announcement
    // either.
    deliver(realtimeSessionEvent(QStringLiteral("session.updated")));
    EXPECT_EQ(client->accumulatedText(), QStringLiteral("kept"));
    EXPECT_EQ(client->error(), std::nullopt);
    EXPECT_EQ(changes, changesBefore);
}

TEST_F(RealtimeTranscriptionClientTest, EveryRebuildIsAnnouncedEvenWhenTheTextStaysTheSame)
{
    startConfigured();
    deliver(realtimeCompleted(QStringLiteral("A"), QStringLiteral("Same.")));
    const int changesBefore = changes;
    deliver(realtimeCompleted(QStringLiteral("A"), QStringLiteral("Same.")));
    // Listeners are called once per rebuild, so they cannot take a call to mean that the text
    // differs.
    EXPECT_EQ(changes, changesBefore + 1);
}

TEST_F(RealtimeTranscriptionClientTest, AFailedItemKeepsItsTextPublishesItsMessageAndCountsAsTerminal)
{
    startConfigured();
    deliver(realtimeDelta(QStringLiteral("A"), QStringLiteral("partial words")));
    deliver(realtimeSessionEvent(QStringLiteral("conversation.item.input_audio_transcription.failed"),
                                 {{QStringLiteral("item_id"), QStringLiteral("A")},
                                  {QStringLiteral("error"), QJsonObject{{QStringLiteral("message"), QStringLiteral("Audio unreadable")}}}}));
    EXPECT_EQ(client->accumulatedText(), QStringLiteral("partial words"));
    EXPECT_EQ(client->error(), QStringLiteral("Audio unreadable"));
    // A completion after the failure does not undo it.
    deliver(realtimeCompleted(QStringLiteral("A"), QString()));
    // The first terminal status of an item is final: the later completion does not turn failed
    // into completed.
    EXPECT_EQ(client->settlementTracker().terminalStatusByItemID.value(QStringLiteral("A")), RealtimeCommitTerminalStatus::failed);
    client->stop();
    // "partial words" has 7 + 1 + 5 = 13 characters, the same before and after because the empty
    // completion left the text alone. The item counts once as terminal although both a failure and
    // a completion arrived for it.
    EXPECT_THAT(logMessages(), Contains((QStringLiteral("realtime session summary items=1 commits=0 terminal=1 deltaChars=13 "
                                                       "finalChars=13 error=Audio unreadable")).toStdString()));
}

TEST_F(RealtimeTranscriptionClientTest, ServerErrorsArePublishedUnlessTheyAreAboutATooSmallBuffer)
{
    startConfigured();
    deliver(realtimeErrorEvent(QStringLiteral("Rate limit reached")));
    EXPECT_EQ(client->error(), QStringLiteral("Rate limit reached"));
    deliver(realtimeErrorEvent(QStringLiteral("Error committing input audio buffer: Buffer Too Small")));
    // The earlier error stays: a complaint about a too small buffer neither replaces nor clears
    // it.
    EXPECT_EQ(client->error(), QStringLiteral("Rate limit reached"));
    // The message is kept out of the published error but still leaves a trace in the log.
    EXPECT_THAT(logMessages(), Contains((QStringLiteral("realtime benign commit error: Error committing input audio buffer: Buffer Too Small")).toStdString()));
    // Standard error gets both messages, the benign one included. Taking the lines also empties
    // the capture, which the check after the next event relies on.
    EXPECT_THAT(standardError.takeLines(),
                ElementsAre("[RealtimeClient] Error: Rate limit reached",
                            "[RealtimeClient] Error: Error committing input audio buffer: Buffer Too Small"));
    // An error event without a message is nothing.
    deliver(realtimeSessionEvent(QStringLiteral("error"), {{QStringLiteral("error"), QStringLiteral("flat")}}));
    EXPECT_EQ(client->error(), QStringLiteral("Rate limit reached"));
    EXPECT_THAT(standardError.takeLines(), IsEmpty());
}

TEST_F(RealtimeTranscriptionClientTest, SecretsInErrorsAreRedactedEverywhere)
{
    startConfigured();
    deliver(realtimeErrorEvent(QStringLiteral("Bad header Bearer sk-live-0123456789abcdef")));
    // Guards the dereferences below, which need an error to be present.
    ASSERT_TRUE(client->error());
    EXPECT_THAT(client->error()->toStdString(), HasSubstr("[REDACTED]"));
    // Searches for the tail of the key, so a redaction that cut off just its beginning would not
    // pass.
    EXPECT_THAT(client->error()->toStdString(), Not(HasSubstr("0123456789abcdef")));
    const std::vector<std::string> lines = standardError.takeLines();
    ASSERT_EQ(lines.size(), 1U);
    // Standard error carries the same redacted text as the published error.
    EXPECT_EQ(lines[0], "[RealtimeClient] Error: " + client->error()->toStdString());
    // The stop writes the session summary, which repeats the last error, so the log can be checked
    // only after it.
    client->stop();
    EXPECT_THAT(logLines().join(QLatin1Char('\n')).toStdString(), Not(HasSubstr("0123456789abcdef")));
    EXPECT_THAT(logLines().join(QLatin1Char('\n')).toStdString(), HasSubstr("error=Bad header Bearer [REDACTED]"));
}

// A lost connection sets both the error and the transport failure but does not end the session. It
// stays streaming until its owner calls stop, which is also what returns the text.
TEST_F(RealtimeTranscriptionClientTest, APeerThatClosesFailsTheSessionOnceAndItStaysStreaming)
{
    startConfigured();
    socket().drop();
    // The loss is noticed in the receive loop, which has to run before anything can be checked.
    pump();
    const QString failure = QStringLiteral("Realtime receive failed: The network connection was lost.");
    EXPECT_EQ(client->error(), failure);
    EXPECT_EQ(client->transportFailure(), failure);
    EXPECT_TRUE(client->isStreaming());
    EXPECT_THAT(standardError.takeLines(), ElementsAre("[RealtimeClient] Receive loop ended: The network connection was lost."));
    EXPECT_THAT(logMessages(), Contains((QStringLiteral("realtime transport failure: ") + failure).toStdString()));
    // Audio is refused from here on, and the first failure stays when a later error is shown.
    client->sendAudio(QByteArray(100, 'a'));
    // Nothing is queued, as no working connection is left to drain it.
    EXPECT_EQ(client->outboundEvents().byteCount, 0);
    // The one frame is the session configuration from the start.
    EXPECT_EQ(socket().sent.size(), 1U);
}

// Once stopped, a session no longer reports what happens to its socket; otherwise an ordinary stop
// could leave a network error on show.
TEST_F(RealtimeTranscriptionClientTest, AReceiveErrorAfterStopPublishesNothing)
{
    startConfigured();
    client->stop();
    socket().drop();
    // Gives a late receive error the chance to come through, without which the checks would prove
    // nothing.
    pump();
    EXPECT_EQ(client->error(), std::nullopt);
    EXPECT_THAT(standardError.takeLines(), IsEmpty());
    EXPECT_THAT(logMessages(), Not(Contains(HasSubstr("transport failure"))));
}

TEST_F(RealtimeTranscriptionClientTest, StopWritesTheSummaryClosesNormallyAndEmptiesTheQueues)
{
    startConfigured();
    // Holds the sends open so that audio is still waiting at the stop; with sends that finish at
    // once, the checks for empty queues would prove little.
    socket().holdSends = true;
    client->sendAudio(QByteArray(100, 'a'));
    client->sendAudio(QByteArray(100, 'b'));
    // "e" with a combining accent is one character.
    deliver(realtimeDelta(QStringLiteral("A"), QStringLiteral("cafe\u0301")));
    deliver(realtimeDelta(QStringLiteral("B"), QStringLiteral("noir")));
    EXPECT_EQ(client->stop(), QStringLiteral("cafe\u0301 noir"));
    // The counts are of visible characters: "café" with its combining accent is 4, though it has 5
    // UTF-16 units, and "noir" is 4, which makes 8. The final text has 9 because of the space that
    // joins the two items.
    EXPECT_THAT(logMessages(), Contains((QStringLiteral("realtime session summary items=2 commits=0 terminal=0 deltaChars=8 "
                                                       "finalChars=9 error=none")).toStdString()));
    // 1000 is the WebSocket code for a normal closure.
    EXPECT_EQ(socket().closed, (FakeHostedSocket::Close{1000, QString()}));
    EXPECT_FALSE(client->isStreaming());
    EXPECT_EQ(client->outboundEvents().byteCount, 0);
    EXPECT_TRUE(client->outboundEvents().events.empty());
    EXPECT_EQ(client->pendingAudio().byteCount, 0);
    // The text stays until the next start; an idle stop writes nothing and returns it.
    const qsizetype lines = logLines().size();
    // The second stop finds no session running, so there is no second summary for the same text.
    EXPECT_EQ(client->stop(), QStringLiteral("cafe\u0301 noir"));
    EXPECT_EQ(logLines().size(), lines);
}

} // namespace
