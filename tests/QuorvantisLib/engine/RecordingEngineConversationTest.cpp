// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordingEngineFixture.h"

#include "HeldChatTransport.h"

#include <tests/QuorvantisLib/intent/ClassifierPrinters.h>
#include <tests/doubles/http-stand-in/HttpStandIn.h>
#include <tests/support/TestCertificates.h>

namespace {

using namespace std::chrono_literals;

// Asks the engine questions in conversation mode and checks what happens to the answer: the
// published reply, the status, the log, the pending generation and the completion callback. Chat
// requests are held until the test answers them, so a test can start a recording, change the
// pending generation or destroy the engine between ask() and reply(). An answer is published only
// if the generation it was asked for is still current, while the completion runs in each of these
// cases. A second fixture sends one question through the engine's own classifier to a local HTTP
// server.
const QString kConversationFailed = QStringLiteral("Couldn't answer \u2014 transcript saved to Recent");

// A standalone engine with its own key, whose chat requests wait until the test answers them.
class ConversationModeTest : public RecordingEngineTest {
protected:
    // Sets the key, transport and model before the test body first calls engine().
    ConversationModeTest()
    {
        provider = nullptr;
        environment.insert(QStringLiteral("OPENAI_API_KEY"), QStringLiteral("sk-conversation"));
        chatTransport = chat.transport();
        processing.intentModel = QStringLiteral("gpt-intent");
    }

    // Every request was answered: none outlives the test.
    void TearDown() override
    {
        EXPECT_TRUE(chat.waiting.isEmpty());
        RecordingEngineTest::TearDown();
    }

    // Asks as text finishing does, counting the completions, and waits for the request.
    void ask(const QString &question, std::optional<quint64> generation,
             const std::optional<RecordingPipelineTrace> &trace = std::nullopt)
    {
        // Counted before the question goes out. Requests pile up in the list during a test, so the
        // wait is for one more than there were, not for the first.
        const qsizetype asked = questions.size();
        engine().runConversationMode(question, processing, trace, generation, [this] { ++completions; });
        ASSERT_TRUE(runUntil([this, asked] { return questions.size() == asked + 1; }));
    }

    // Answers the oldest waiting request and waits until the engine has taken it.
    void reply(int status, const QString &content)
    {
        // Taken before answering, so that the wait below sees this answer's completion and not an
        // earlier one.
        const int before = completions;
        chat.answer(status, content);
        ASSERT_TRUE(runUntil([this, before] { return completions > before; }));
        // The completion alone does not show that events already posted were handled, so they are
        // delivered before the caller checks the engine.
        deliverPostedEvents();
    }

    // Gives only what was logged after the given position, so that lines from earlier questions or
    // rows cannot satisfy a check.
    QString logSince(qsizetype start) const { return log().mid(start); }

    RecordingProcessingConfiguration processing;
    HeldChatTransport chat;
    // Another name for the transport's own list, so it grows as requests arrive and needs no
    // refresh.
    QList<HttpRequest> &questions = chat.requests;
    // Raised by the callback passed with each question. Tests with several rows set it back to 0
    // themselves.
    int completions = 0;
};

TEST_F(ConversationModeTest, TheOutcomeIsPublishedOnlyForTheCurrentGeneration)
{
    // Chosen by kind because the number is known only once the engine has passed its generations:
    // with a current generation of 2, superseded becomes 1 and none becomes an empty optional.
    enum class Generation { current, none, superseded };
    struct Row {
        const char *name;
        Generation generation;
        int status;
        bool traced;
        QStringList logged;
        // None: the status from before the question stays.
        std::optional<RecordingFlowPhase> phase;
        // Whether a conversation reply exists afterwards. Only the successful answer for the
        // current generation leaves one.
        bool published;
    };
    // A failure is logged in both 500 rows, but it reaches the status only for the current
    // generation. An answer without a generation is treated as stale even though no newer
    // recording exists, and the status then stays at "Answering...".
    const Row rows[] = {
        {"answer", Generation::current, 200, true,
         {QStringLiteral("stage=conversation_started"), QStringLiteral("stage=conversation_complete")},
         RecordingFlowPhase::ready(QStringLiteral("Answered")), true},
        {"unavailable", Generation::current, 500, false,
         {QStringLiteral("conversation unavailable: Provider returned status 500\n")},
         RecordingFlowPhase::failed(kConversationFailed), false},
        {"no pipeline generation", Generation::none, 200, false,
         {QStringLiteral("stale conversation reply dropped pipeline_generation=nil\n")},
         RecordingFlowPhase::processing(QStringLiteral("Answering...")), false},
        {"unavailable for a superseded generation", Generation::superseded, 500, false,
         {QStringLiteral("conversation unavailable: Provider returned status 500\n"),
          QStringLiteral("delivery status suppressed for superseded pipeline generation=1\n")},
         std::nullopt, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Each row needs a new engine, so that its generation count starts over and no reply is
        // left from the row before.
        destroyEngine();
        completions = 0;
        passOneGeneration();
        passOneGeneration();
        const quint64 current = engine().recordingGeneration();
        // Two generations have passed, so current - 1 is 1, a generation that really existed and
        // has been superseded.
        ASSERT_EQ(current, 2u);
        const std::optional<quint64> generation = row.generation == Generation::current ? std::optional(current)
                                                  : row.generation == Generation::none  ? std::nullopt
                                                                                        : std::optional(current - 1);
        const RecordingFlowPhase phaseBefore = engine().flowPhase();
        const qsizetype logStart = log().size();
        const QDateTime askedAt = QDateTime::currentDateTimeUtc();
        const std::optional<RecordingPipelineTrace> trace
            = row.traced ? std::optional(RecordingPipelineTrace()) : std::nullopt;

        ask(QStringLiteral(" what is the capital of Peru "), generation, trace);
        // A question without a generation holds the engine back under the current one:
        // value_or(current) gives 2 there, and 1 for the superseded row.
        EXPECT_EQ(engine().intentDeliveryPendingGeneration(), generation.value_or(current));
        EXPECT_FALSE(engine().canStartRecording());
        // A superseded question must not touch the status even while it waits. The check of
        // flowPhase() against phaseBefore further down covers that row.
        if (row.generation != Generation::superseded) {
            EXPECT_EQ(engine().flowPhase(), RecordingFlowPhase::processing(QStringLiteral("Answering...")));
        }
        // The white space around the content must be gone from the published answer, which is
        // compared with "Lima." below.
        reply(row.status, QStringLiteral("  Lima.\n"));

        EXPECT_EQ(completions, 1);
        EXPECT_EQ(engine().intentDeliveryPendingGeneration(), std::nullopt);
        const QString written = logSince(logStart);
        for (const QString &line : row.logged)
            EXPECT_TRUE(written.contains(line)) << written.toStdString();
        // The underscore matters. Stage lines contain "conversation_started" or
        // "conversation_complete", while the other messages say "conversation unavailable" or
        // "conversation reply", so this finds stage lines only and expects them just when a trace
        // was passed.
        EXPECT_EQ(written.contains(QStringLiteral("conversation_")), row.traced) << written.toStdString();
        EXPECT_EQ(engine().flowPhase(), row.phase.value_or(phaseBefore));
        if (row.phase) {
            EXPECT_EQ(engine().statusMessage(), row.phase->text());
        }
        // An assertion rather than an expectation, because the block below dereferences the reply.
        ASSERT_EQ(engine().conversationReply().has_value(), row.published);
        if (row.published) {
            const ConversationReply &published = *engine().conversationReply();
            EXPECT_FALSE(published.id.isNull());
            // The question is published as it was asked, with its outer spaces, unlike the answer.
            EXPECT_EQ(published.question, QStringLiteral(" what is the capital of Peru "));
            EXPECT_EQ(published.answer, QStringLiteral("Lima."));
            // The time cannot be known exactly, so it is held between the moment before asking and
            // now.
            EXPECT_GE(published.timestamp, askedAt);
            EXPECT_LE(published.timestamp, QDateTime::currentDateTimeUtc());
        }
    }
}

TEST_F(ConversationModeTest, TheQuestionGoesOutUnchangedWithTheIntentModelAndTheConversationTimeOut)
{
    ask(QStringLiteral("  how far is the moon?\n"), engine().recordingGeneration());
    ASSERT_EQ(questions.size(), 1);
    EXPECT_EQ(questions[0].timeout, 10s);
    // The expected body comes from the classifier's own builder. This checks that the question and
    // model reach it unchanged, not what the request format looks like.
    EXPECT_EQ(questions[0].body, SpeechIntentClassifier::conversationRequestBody(QStringLiteral("  how far is the moon?\n"),
                                                                                 QStringLiteral("gpt-intent")));
    reply(200, QStringLiteral("About 384,000 km."));
    EXPECT_EQ(engine().statusMessage(), QStringLiteral("Answered"));
}

TEST_F(ConversationModeTest, TwoAnswersInARowReplaceTheReplyEachWithItsOwnId)
{
    ask(QStringLiteral("first"), engine().recordingGeneration());
    reply(200, QStringLiteral("one"));
    ASSERT_TRUE(engine().conversationReply());
    // A copy, because the second answer replaces the engine's reply and the ids are compared
    // afterwards.
    const ConversationReply first = *engine().conversationReply();

    ask(QStringLiteral("second"), engine().recordingGeneration());
    reply(200, QStringLiteral("two"));
    ASSERT_TRUE(engine().conversationReply());
    EXPECT_EQ(engine().conversationReply()->question, QStringLiteral("second"));
    EXPECT_EQ(engine().conversationReply()->answer, QStringLiteral("two"));
    EXPECT_NE(engine().conversationReply()->id, first.id);
    EXPECT_EQ(completions, 2);
}

TEST_F(ConversationModeTest, ARecordingStartedMeanwhileClearsTheReplyAndTheLateAnswerIsStale)
{
    ask(QStringLiteral("earlier"), engine().recordingGeneration());
    reply(200, QStringLiteral("kept until the next recording"));
    ASSERT_TRUE(engine().conversationReply());

    // Kept because starting the recording below moves the engine on, while the log line must name
    // the generation the question was asked for.
    const quint64 asked = engine().recordingGeneration();
    ask(QStringLiteral("later"), asked);
    // Whatever held the engine back has let go; a new capture begins.
    engine().setIntentDeliveryPendingGeneration(std::nullopt);
    startRecording();
    // Starting a capture already clears the earlier reply, before the late answer arrives.
    EXPECT_EQ(engine().conversationReply(), std::nullopt);
    const qsizetype logStart = log().size();

    reply(200, QStringLiteral("too late"));
    EXPECT_EQ(engine().conversationReply(), std::nullopt);
    EXPECT_TRUE(logSince(logStart).contains(
        QStringLiteral("stale conversation reply dropped pipeline_generation=%1\n").arg(asked)));
    // The late answer must leave the status of the running recording alone.
    EXPECT_EQ(engine().flowPhase(), RecordingFlowPhase::listening());
    // One completion for each question: a dropped answer still completes, so that whoever waits
    // for the delivery is released.
    EXPECT_EQ(completions, 2);
    // The capture is still running at this point and is ended before the fixture is torn down.
    engine().cancelRecording();
}

// An answer may clear the pending generation only while it is still its own. Asked under
// generation g, it finds g + 1 there and must leave it.
TEST_F(ConversationModeTest, ANewerPendingGenerationIsNotCleared)
{
    ask(QStringLiteral("question"), engine().recordingGeneration());
    // A newer command or conversation took the pending generation meanwhile.
    engine().setIntentDeliveryPendingGeneration(engine().recordingGeneration() + 1);
    reply(200, QStringLiteral("answer"));
    EXPECT_EQ(engine().intentDeliveryPendingGeneration(), engine().recordingGeneration() + 1);
    EXPECT_EQ(completions, 1);
}

TEST_F(ConversationModeTest, AnEngineDestroyedMeanwhileOnlyCompletesTheDelivery)
{
    struct Row {
        const char *name;
        // Destroyed before the answer task got to run, else while the answer is awaited.
        bool beforeTheTaskRuns;
    };
    for (const Row row : {Row{"while awaited", false}, Row{"before the task runs", true}}) {
        SCOPED_TRACE(row.name);
        completions = 0;
        const qsizetype asked = questions.size();
        // Calls the engine directly instead of ask(), since ask() waits for the request and the
        // second row must destroy the engine before that.
        engine().runConversationMode(QStringLiteral("question"), processing, RecordingPipelineTrace(),
                                     engine().recordingGeneration(), [this] { ++completions; });
        if (!row.beforeTheTaskRuns) {
            ASSERT_TRUE(runUntil([this, asked] { return questions.size() == asked + 1; }));
        }
        const qsizetype logSize = log().size();
        destroyEngine();
        // In the second row the engine is gone before the request was seen, yet the request must
        // still go out. The task therefore cannot depend on the engine being alive.
        ASSERT_TRUE(runUntil([this, asked] { return questions.size() == asked + 1; }));
        reply(200, QStringLiteral("nobody listens"));
        EXPECT_EQ(completions, 1);
        // With the engine gone, the late answer must log nothing, neither a stage line nor a stale
        // reply.
        EXPECT_EQ(log().size(), logSize);
    }
}

// The engine's own classifier, over the network to the HTTP stand-in.
class RecordingEngineIntentClassifierTest : public RecordingEngineTest {
protected:
    RecordingEngineIntentClassifierTest()
    {
        provider = nullptr;
        environment.insert(QStringLiteral("OPENAI_API_KEY"), QStringLiteral("sk-engine-env-key"));
        chatEndpoint = {QUrl(server.url(QStringLiteral("/v1/chat/completions"))), {TestCertificates::shared().authority}};
    }

    HttpStandIn server{&TestCertificates::shared().serverConfiguration};
};

TEST_F(RecordingEngineIntentClassifierTest, IsBuiltOnceAndSendsTheKeyProvidersKey)
{
    const std::shared_ptr<SpeechIntentClassifier> classifier = engine().intentClassifier();
    ASSERT_TRUE(classifier);
    // Comparing shared pointers compares addresses: the second call must return the same object,
    // not an equal one.
    EXPECT_EQ(engine().intentClassifier(), classifier);
    EXPECT_EQ(classifier->endpoint().url, chatEndpoint.url);

    // The answer is set before the question is sent, so the server has it ready when the request
    // arrives.
    server.answer("/v1/chat/completions", 200, HeldChatTransport::chatReply(QStringLiteral(" Twelve. ")));
    const SharedTask<ConversationAnswerOutcome> answering(
        classifier->answer(QStringLiteral("how many months"), QStringLiteral("gpt-intent"), 10s));
    EXPECT_EQ(waitFor(answering.future()), ConversationAnswerOutcome(ConversationAnswer{QStringLiteral("Twelve.")}));
    ASSERT_EQ(server.requests().size(), 1);
    // The key was given only through the environment, so finding it here shows that it went from
    // there into the request.
    EXPECT_EQ(server.requests()[0].headers.value("authorization"), "Bearer sk-engine-env-key");
}

} // namespace
