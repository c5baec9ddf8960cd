// SPDX-License-Identifier: GPL-3.0-or-later
#include "CompanionPipelineFixture.h"
#include "EngineStatusHistory.h"
#include "HeldChatTransport.h"

#include <QuorvantisLib/projects/ProjectStore.h>

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// A standalone engine without an own key, so without a realtime client: every capture takes the
// full-audio road to the stand-in companion.
class BuiltInPipelineTest : public CompanionPipelineTest {
protected:
    // The end of transcribing is not enough, since the text may still be on its way to the editor
    // in the processing or finalizing phase. A failed phase counts as ended too. settle gives up
    // after 400 rounds, so a pipeline that hangs returns false instead of blocking the test.
    bool pipelineEnded()
    {
        return settle([this] {
            return !engine().isTranscribing() && engine().flowPhase().kind() != RecordingFlowPhase::Kind::processing
                   && engine().flowPhase().kind() != RecordingFlowPhase::Kind::finalizing;
        });
    }

    // What every road leaves behind: neither the capture's audio path nor its PCM.
    void expectCaptureCleared()
    {
        EXPECT_EQ(engine().activeAudioPath(), std::nullopt);
        EXPECT_TRUE(engine().recordedPCM().isEmpty());
    }
};

TEST_F(BuiltInPipelineTest, WithoutARealtimeClientTheCompanionTranscribesTheCapturesWav)
{
    // The companion takes its time: the capture is cleared while it still runs.
    companionAnswers({CompanionScript::step("sleepMs", 300),
                      CompanionScript::step("stdout", QStringLiteral("{\"processed_text\":\"Hello there.\",\"raw_text\":\"hello there\"}"))});
    startRecording(RecordingPasteTargetSelection::frontmostApplication());
    const quint64 generation = engine().recordingGeneration();
    EXPECT_NE(engine().activeAudioPath(), std::nullopt);
    engine().stopAndTranscribe();
    EXPECT_TRUE(engine().isTranscribing());
    // From the stop until its text is delivered or given up, the capture's generation is listed as
    // pending at the gate.
    EXPECT_EQ(engine().pipelineDeliveryGate().pendingGenerations(), std::set<quint64>{generation});

    ASSERT_TRUE(settle([this] { return !companionRuns().isEmpty(); }));
    EXPECT_TRUE(engine().isTranscribing());
    expectCaptureCleared();
    ASSERT_TRUE(pipelineEnded());
    const QString logged = log();
    EXPECT_TRUE(logged.contains(QStringLiteral("stage=pcm_drain_complete")));
    EXPECT_TRUE(logged.contains(QStringLiteral(" pcm_bytes=1024\n")));
    // No realtime stream existed, so there is no settled text and no preview. For the same reason
    // the "did not settle" line must be missing: it belongs to a preview whose final text never
    // came.
    EXPECT_TRUE(logged.contains(QStringLiteral(" settled=false chars=0\n")));
    EXPECT_TRUE(logged.contains(QStringLiteral("stage=wav_write_complete")));
    EXPECT_TRUE(logged.contains(QStringLiteral("realtimePreviewChars=0\n")));
    EXPECT_FALSE(logged.contains(QStringLiteral("did not settle")));
    EXPECT_EQ(accessibility.fields[kField].text, QStringLiteral("Hello there."));
    EXPECT_TRUE(engine().pipelineDeliveryGate().pendingGenerations().empty());
    EXPECT_EQ(engine().recordedPCM(), QByteArray());
    expectCaptureCleared();
    // Clearing the capture only makes the engine forget the path; the WAV itself stays in the
    // audio folder.
    EXPECT_FALSE(QDir(home.filePath(QStringLiteral(".tavro/quorvantis/audio"))).isEmpty());
    ASSERT_FALSE(engine().recentTranscriptions().isEmpty());
    // The editor got the processed text, while the history keeps the raw one beside it.
    EXPECT_EQ(engine().recentTranscriptions().first().rawText, QStringLiteral("hello there"));
    EXPECT_TRUE(engine().canStartRecording());
}

// The same engine with an own key: its captures stream to a realtime client over fake sockets,
// which answers the final commit only when a test scripts it.
class BuiltInPipelineRealtimeTest : public BuiltInPipelineTest {
protected:
    BuiltInPipelineRealtimeTest()
    {
        // Requests to the chat model wait in `chat` until a test answers them, so a test that
        // expects one has to call answerChatAsDictation while it settles.
        engine().operations().chatTransport = chat.transport();
        engine().operations().processEnvironment = [] {
            // Starts out empty, so the key below is the only variable the engine sees, whatever
            // the environment of the test run holds.
            QProcessEnvironment environment;
            environment.insert(QStringLiteral("OPENAI_API_KEY"), QStringLiteral("sk-engine-key"));
            return environment;
        };
        history.follow(engine());
    }

    // Starts a capture of the editor whose realtime stream is live, then hands it `pcm`.
    void startStreamingCapture(const QByteArray &pcm)
    {
        // A test may start several captures. Without the reset, the wait below would be satisfied
        // by the recorder of the capture before.
        recorder.reset();
        engine().startRecording(RecordingTrigger::manual, RecordingPasteTargetSelection::frontmostApplication());
        ASSERT_TRUE(runUntil([this] { return recorder != nullptr; }));
        // An empty chunk is enough to bring the engine into recording and adds no bytes to the
        // capture, so the byte counts in the log are those of `pcm` alone.
        recorder->deliver(QByteArray());
        ASSERT_TRUE(settle([this] {
            return engine().isRecording() && log().contains(QStringLiteral("realtime start completed streaming=true"));
        }));
        // Handed over only once the stream is live, so that the audio meets a running realtime
        // client.
        recorder->deliver(pcm);
    }

    // Stops the capture; the client's final commit is answered with one item holding `transcript`,
    // or left unanswered without one. `watch` looks on at every turn.
    bool stopAndSettle(const std::optional<QString> &transcript = std::nullopt,
                       const std::function<void()> &watch = {})
    {
        engine().stopAndTranscribe();
        return pipelineSettled(transcript, watch);
    }
    // Kept apart from the stop, for a test that has to act between the stop and the final text.
    // The condition given to settle does the work: it is evaluated again and again, and on the way
    // it answers the commit once the client has sent it.
    bool pipelineSettled(const std::optional<QString> &transcript, const std::function<void()> &watch = {})
    {
        // The sent commit stays in the socket's list, so without this flag each later turn would
        // answer it again.
        bool answered = false;
        return settle([&] {
            // Runs before the answer and before the check for the end, so the last turn is seen as
            // well.
            if (watch)
                watch();
            if (transcript && !answered && !realtimeSockets.made.empty() && finalCommitSent()) {
                answered = true;
                // The commit is confirmed first and the transcript follows under the same item id,
                // which ties the text to the committed audio.
                deliverRealtime(QJsonObject{{QStringLiteral("type"), QStringLiteral("input_audio_buffer.committed")},
                                            {QStringLiteral("item_id"), QStringLiteral("item-final")}});
                deliverRealtime(QJsonObject{
                    {QStringLiteral("type"), QStringLiteral("conversation.item.input_audio_transcription.completed")},
                    {QStringLiteral("item_id"), QStringLiteral("item-final")},
                    {QStringLiteral("transcript"), *transcript}});
            }
            return !engine().isTranscribing() && engine().flowPhase().kind() != RecordingFlowPhase::Kind::processing
                   && engine().flowPhase().kind() != RecordingFlowPhase::Kind::finalizing;
        });
    }

    // Looks at the newest socket only, so a commit of an earlier capture in the same test does not
    // count. The closing quote belongs to the search text: it keeps longer event names that begin
    // the same way from matching.
    bool finalCommitSent()
    {
        for (const QString &text : realtimeSockets.last().sentTexts()) {
            if (text.contains(QStringLiteral("\"input_audio_buffer.commit\"")))
                return true;
        }
        return false;
    }
    void deliverRealtime(const QJsonObject &event)
    {
        realtimeSockets.last().deliver(QString::fromUtf8(QJsonDocument(event).toJson(QJsonDocument::Compact)));
    }

    // Every chat request is answered: the classifier takes the words as dictation.
    void answerChatAsDictation()
    {
        // answer() takes the request off the list, which ends the loop. A request that joins the
        // list meanwhile is answered in the same call.
        while (!chat.waiting.isEmpty())
            chat.answer(200, QStringLiteral("{\"intent\":\"dictate\",\"confidence\":0.95,\"reason\":\"plain words\"}"));
    }

    HeldChatTransport chat;
    EngineStatusHistory history;
};

TEST_F(BuiltInPipelineTest, ACaptureWithoutAudioEndsWithNoAudioCaptured)
{
    engine().startRecording(RecordingTrigger::manual, RecordingPasteTargetSelection::frontmostApplication());
    ASSERT_TRUE(runUntil([this] { return recorder != nullptr; }));
    // Recording starts with this empty chunk, and no other follows: the capture is a real one with
    // zero bytes.
    recorder->deliver(QByteArray());
    ASSERT_TRUE(runUntil([this] { return engine().isRecording(); }));
    const quint64 generation = engine().recordingGeneration();
    engine().stopAndTranscribe();
    // Even a capture without audio is pending at first; the check near the end makes sure that the
    // failure releases it, as a generation left behind would stay pending.
    EXPECT_EQ(engine().pipelineDeliveryGate().pendingGenerations(), std::set<quint64>{generation});

    ASSERT_TRUE(pipelineEnded());
    const QString logged = log();
    EXPECT_TRUE(logged.contains(QStringLiteral(" pcm_bytes=0\n")));
    EXPECT_TRUE(logged.contains(QStringLiteral("no audio captured\n")));
    EXPECT_FALSE(logged.contains(QStringLiteral("stage=wav_write_complete")));
    EXPECT_EQ(engine().statusMessage(), QStringLiteral("No audio captured"));
    EXPECT_EQ(engine().flowPhase().kind(), RecordingFlowPhase::Kind::failed);
    // The user pressed to record and got nothing, so the failure leaves exactly one entry, with
    // the same words as the status.
    ASSERT_EQ(engine().blockedReasonEntries().size(), 1);
    EXPECT_EQ(engine().blockedReasonEntries().first().source, BlockedReasonSource::pressConsumed);
    EXPECT_EQ(engine().blockedReasonEntries().first().message, QStringLiteral("No audio captured"));
    EXPECT_TRUE(engine().pipelineDeliveryGate().pendingGenerations().empty());
    // The pipeline ends before a WAV is written, so the companion has nothing to transcribe and is
    // not started.
    EXPECT_TRUE(companionRuns().isEmpty());
    EXPECT_TRUE(engine().recordedPCM().isEmpty());
    expectCaptureCleared();
}

// The finish waits for the final text as long as the capture's length allows: an unanswered
// commit ends at the budget, and the companion transcribes the WAV.
TEST_F(BuiltInPipelineRealtimeTest, TheFinishWaitsTheBudgetOfTheCapturesLength)
{
    // The expected waits fit 1500 ms plus one for every 1920 bytes, up to 5000 ms. 480000 bytes
    // add 250 and give 1750; 6720000 add 3500 and just reach 5000; 7200000 would give 5250 and are
    // held at 5000. 1024 bytes add less than one.
    const struct {
        qsizetype bytes;
        const char *waited;
    } cases[] = {
        {1024, " wait_ms=1500 resolution=waiting"},
        {480000, " wait_ms=1750 resolution=waiting"},
        {6720000, " wait_ms=5000 resolution=waiting"},
        {7200000, " wait_ms=5000 resolution=waiting"},
    };
    companionPrints(QStringLiteral("{\"processed_text\":\"Hello there.\",\"raw_text\":\"hello there\"}"));
    for (const auto &capture : cases) {
        SCOPED_TRACE(capture.bytes);
        // The log keeps growing over the rows. Only what comes after this point belongs to the
        // row, or a line of an earlier capture could satisfy a check.
        const qsizetype before = log().size();
        // An ASSERT inside the helper leaves only the helper; this wrapper ends the test as well.
        ASSERT_NO_FATAL_FAILURE(startStreamingCapture(QByteArray(capture.bytes, '\x01')));
        // No transcript is given, so the commit stays unanswered and the wait has to run out.
        ASSERT_TRUE(stopAndSettle());
        const QString logged = log().mid(before);
        EXPECT_TRUE(logged.contains(QStringLiteral(" pcm_bytes=%1\n").arg(capture.bytes)));
        EXPECT_TRUE(logged.contains(QStringLiteral("stage=final_transcription_fallback")));
        EXPECT_TRUE(logged.contains(QString::fromLatin1(capture.waited)));
        EXPECT_TRUE(logged.contains(QStringLiteral(" settled=false chars=0\n")));
        EXPECT_TRUE(logged.contains(QStringLiteral("transcribing captured full audio with quality model audioPath=")));
        EXPECT_TRUE(engine().pipelineDeliveryGate().pendingGenerations().empty());
        expectCaptureCleared();
    }
}

// A capture without audio whose stream brought no text either: no audio captured.
TEST_F(BuiltInPipelineRealtimeTest, AStreamedCaptureWithoutAudioOrTextEndsWithNoAudioCaptured)
{
    // The stream is live but gets no audio, and the stop below leaves the commit unanswered, so
    // neither source has anything to deliver.
    ASSERT_NO_FATAL_FAILURE(startStreamingCapture(QByteArray()));
    ASSERT_TRUE(stopAndSettle());
    const QString logged = log();
    EXPECT_TRUE(logged.contains(QStringLiteral(" pcm_bytes=0\n")));
    EXPECT_TRUE(logged.contains(QStringLiteral("no audio captured\n")));
    EXPECT_EQ(engine().statusMessage(), QStringLiteral("No audio captured"));
    ASSERT_FALSE(engine().blockedReasonEntries().isEmpty());
    EXPECT_EQ(engine().blockedReasonEntries().first().source, BlockedReasonSource::pressConsumed);
    EXPECT_TRUE(engine().pipelineDeliveryGate().pendingGenerations().empty());
    EXPECT_TRUE(companionRuns().isEmpty());
    expectCaptureCleared();
}

// A settled realtime text is delivered at once and saved after, or saved first, the delivery then
// carrying the saved text with the realtime text as its raw transcript. The clean-up mode decides,
// then the enhancement screen, then the local intent screen; either way one recording is saved.
TEST_F(BuiltInPipelineRealtimeTest, TheModeAndTheScreensDecideWhetherTheSaveComesFirst)
{
    const QString dictation = QStringLiteral("realtime words");
    const QString instruction = QStringLiteral("write an email to the team");
    const QString request = QStringLiteral("tell me a joke");
    // In "auto" the wording decides: plain dictation goes out at once, an instruction waits for
    // the save. "always" waits even for plain dictation. In "off" a text that the local intent
    // screen settles as dictation goes out at once, and one it leaves open waits. "Rewriting..."
    // shows in the modes "auto" and "always", whichever road the text takes.
    const struct {
        const char *name;
        QString mode;
        bool intentDetection;
        QString realtime;
        bool savesFirst;
        bool rewriting;
    } rows[] = {
        {"auto, plain dictation", QStringLiteral("auto"), false, dictation, false, true},
        {"auto, an instruction", QStringLiteral("auto"), false, instruction, true, true},
        {"always", QStringLiteral("always"), false, dictation, true, true},
        {"off, dictation decided locally", QStringLiteral("off"), true, dictation, false, false},
        {"off, no local decision", QStringLiteral("off"), true, request, true, false},
    };
    // The companion's words differ from all the realtime texts, so the text in the editor tells
    // which road delivered it.
    companionPrints(QStringLiteral("{\"processed_text\":\"Saved words.\",\"raw_text\":\"saved words\"}"));
    ProjectStore projects(home.filePath(QStringLiteral("projects.json")));
    engine().setProjectStore(&projects);
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ProjectSettings settings;
        settings.postProcessingMode = row.mode;
        projects.setSettings(settings);
        engine().setIntentDetectionEnabled(row.intentDetection);
        // The paste is recognised by the field no longer being empty, so the text of the row
        // before has to go. The status history is cleared for a like reason: "Rewriting..." must
        // come from this row.
        accessibility.fields[kField].text = QString();
        history.statuses.clear();
        const quint64 revision = engine().persistedRecordingRevision();
        const qsizetype runs = companionRuns().size();
        ASSERT_NO_FATAL_FAILURE(startStreamingCapture(QByteArray(1024, '\x01')));
        // What had happened when the text arrived in the editor.
        std::optional<qsizetype> runsAtPaste;
        // Starts as true, so a paste that was never seen fails the check below instead of passing
        // it.
        bool transcribingAtPaste = true;
        ASSERT_TRUE(stopAndSettle(row.realtime, [&] {
            // In the row without a local decision the intent question may go to the chat model. It
            // is answered on every turn, since an open request could hold up the pipeline.
            answerChatAsDictation();
            // Only the first turn that finds text in the field is recorded; later turns would also
            // count a save that came after the paste.
            if (!runsAtPaste && !accessibility.fields[kField].text.value_or(QString()).isEmpty()) {
                runsAtPaste = companionRuns().size();
                transcribingAtPaste = engine().isTranscribing();
            }
        }));
        EXPECT_TRUE(log().contains(QStringLiteral(" settled=true chars=%1\n").arg(row.realtime.size())));
        EXPECT_TRUE(log().contains(QStringLiteral("stage=realtime_fast_path_ready")));
        EXPECT_EQ(history.statuses.contains(QStringLiteral("Rewriting...")), row.rewriting)
            << history.statuses.join(u'|').toStdString();
        // Where the text is delivered first, the pipeline can be over before the save is, so the
        // new revision gets a wait of its own.
        ASSERT_TRUE(settle([&] { return engine().persistedRecordingRevision() == revision + 1; }));
        // A save is one companion run. With 1 run before the row, a text that waited for its save
        // arrives at 2, and one delivered at once still finds 1.
        EXPECT_EQ(runsAtPaste, runs + (row.savesFirst ? 1 : 0));
        EXPECT_FALSE(transcribingAtPaste);
        EXPECT_EQ(accessibility.fields[kField].text, row.savesFirst ? QStringLiteral("Saved words.") : row.realtime);
        // Both roads end with a single run: the text is neither saved twice nor left unsaved.
        EXPECT_EQ(companionRuns().size(), runs + 1);
        ASSERT_FALSE(engine().recentTranscriptions().isEmpty());
        // The raw text is the realtime one in each row, never the companion's "saved words".
        EXPECT_EQ(engine().recentTranscriptions().first().rawText, row.realtime);
        EXPECT_TRUE(engine().pipelineDeliveryGate().pendingGenerations().empty());
        expectCaptureCleared();
    }
}

// A save first that fails: the companion transcribes the capture's WAV, the one the save wrote,
// with the realtime text beside it, which is delivered when that fails too. Where no WAV can be
// written the pipeline ends with the save's error.
TEST_F(BuiltInPipelineRealtimeTest, AFailedSaveFallsBackToTheCompanionsTranscription)
{
    // Worded as an instruction, so that the save comes first and its failure is met before
    // anything is delivered.
    const QString instruction = QStringLiteral("write an email to the team");
    const QString audioFolder = home.filePath(QStringLiteral(".tavro/quorvantis/audio"));
    const struct {
        const char *name;
        bool audioFolderBlocked;
    } rows[] = {
        {"no WAV can be written", true},
        {"the save wrote the WAV", false},
    };
    // Applies to every run, so in the second row both the save and the transcription after it
    // fail.
    companionAnswers({CompanionScript::step("error", QStringLiteral("invalid_api_key"))});
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // The path may hold a folder or the plain file that the first row leaves there. Each of
        // the two calls removes one kind, so every row starts without either.
        QDir(audioFolder).removeRecursively();
        QFile::remove(audioFolder);
        if (row.audioFolderBlocked) {
            // A plain file where the folder should be keeps the folder from being created, and so
            // any WAV from being written. It stays on disk after the object closes it.
            QFile blocker(audioFolder);
            ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        }
        accessibility.fields[kField].text = QString();
        const qsizetype before = log().size();
        const qsizetype runs = companionRuns().size();
        ASSERT_NO_FATAL_FAILURE(startStreamingCapture(QByteArray(1024, '\x01')));
        ASSERT_TRUE(stopAndSettle(instruction));
        const QString logged = log().mid(before);
        const QString failed = QStringLiteral("realtime fast-path save failed error=");
        // Has to stop the test: without the marker indexOf gives -1, and the error would be cut
        // from the wrong place.
        ASSERT_TRUE(logged.contains(failed)) << logged.toStdString();
        const qsizetype errorAt = logged.indexOf(failed) + failed.size();
        // The error is the rest of the marker's line, up to the line break.
        const QString error = logged.mid(errorAt, logged.indexOf(u'\n', errorAt) - errorAt);
        // The fallback does not write a WAV of its own: one row reuses the save's file, and in the
        // other none can be written.
        EXPECT_FALSE(logged.contains(QStringLiteral("wrote wav path=")));
        if (row.audioFolderBlocked) {
            EXPECT_FALSE(error.isEmpty());
            EXPECT_TRUE(logged.contains(QStringLiteral("finish status=") + error + u'\n'));
            EXPECT_EQ(engine().statusMessage(), error);
            EXPECT_EQ(engine().flowPhase().kind(), RecordingFlowPhase::Kind::failed);
            // Without a WAV the companion is not started at all, neither to save nor to
            // transcribe, and the realtime text is not pasted either.
            EXPECT_EQ(companionRuns().size(), runs);
            EXPECT_EQ(accessibility.fields[kField].text, QString());
        } else {
            EXPECT_EQ(error, kInvalidKeySentence);
            EXPECT_TRUE(logged.contains(QStringLiteral("using realtime transcript fallback chars=%1\n").arg(instruction.size())));
            // The save is the first run and the transcription of its WAV the second. As both fail,
            // the instruction is pasted as the stream heard it, 26 characters long.
            EXPECT_EQ(companionRuns().size(), runs + 2);
            EXPECT_EQ(accessibility.fields[kField].text, instruction);
        }
        EXPECT_TRUE(engine().pipelineDeliveryGate().pendingGenerations().empty());
        expectCaptureCleared();
    }
    QFile::remove(audioFolder);
}

// What the stream left at the stop is logged before the companion transcribes the WAV: a preview
// whose final text never came, and an error the service reported.
TEST_F(BuiltInPipelineRealtimeTest, AnUnsettledPreviewAndAFinishErrorAreLogged)
{
    const QString unsettled = QStringLiteral("realtime fast path skipped because final transcript did not settle\n");
    const QString reported = QStringLiteral("realtime finish reported error=");
    // "so it streams" has 13 characters and comes as a delta that no completed event follows, so
    // it remains a preview. The error event brings no text, which leaves the preview at 0.
    const struct {
        const char *name;
        QJsonObject event;
        int previewChars;
        bool finishError;
    } rows[] = {
        {"a preview of deltas", QJsonObject{{QStringLiteral("type"), QStringLiteral("conversation.item.input_audio_transcription.delta")},
                                            {QStringLiteral("item_id"), QStringLiteral("item-1")},
                                            {QStringLiteral("delta"), QStringLiteral("so it streams")}},
         13, false},
        {"an error of the service", QJsonObject{{QStringLiteral("type"), QStringLiteral("error")},
                                                {QStringLiteral("error"), QJsonObject{{QStringLiteral("message"), QStringLiteral("server hiccup")}}}},
         0, true},
    };
    companionPrints(QStringLiteral("{\"processed_text\":\"Hello there.\",\"raw_text\":\"hello there\"}"));
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const qsizetype before = log().size();
        ASSERT_NO_FATAL_FAILURE(startStreamingCapture(QByteArray(1024, '\x01')));
        // Arrives while the capture still records, so the stream already holds it when the stop
        // comes.
        deliverRealtime(row.event);
        ASSERT_TRUE(stopAndSettle());
        const QString logged = log().mid(before);
        EXPECT_TRUE(logged.contains(QStringLiteral(" settled=false chars=%1\n").arg(row.previewChars)));
        // The line about the unsettled text appears only where there was a preview; an empty one
        // is passed over without it.
        EXPECT_EQ(logged.contains(unsettled), row.previewChars > 0) << logged.toStdString();
        EXPECT_EQ(logged.contains(reported + QStringLiteral("server hiccup\n")), row.finishError);
        // Checked without the message too, so that the preview row fails on a finish error of any
        // wording.
        EXPECT_EQ(logged.contains(reported), row.finishError);
        EXPECT_TRUE(logged.contains(QStringLiteral("realtimePreviewChars=%1\n").arg(row.previewChars)));
        EXPECT_EQ(accessibility.fields[kField].text, QStringLiteral("Hello there."));
        // The next row expects the same words, and a text left over here would let it pass without
        // a delivery.
        accessibility.fields[kField].text = QString();
        expectCaptureCleared();
    }
}

// A cancel while the pipeline runs takes back only the submit keys: the capture's generation
// stays pending and its text is delivered, without pressing Return.
TEST_F(BuiltInPipelineRealtimeTest, ACancelWhileThePipelineRunsDropsOnlyTheSubmitKeys)
{
    companionPrints(QStringLiteral("{\"processed_text\":\"Saved words.\",\"raw_text\":\"saved words\"}"));
    ASSERT_NO_FATAL_FAILURE(startStreamingCapture(QByteArray(1024, '\x01')));
    const quint64 generation = engine().recordingGeneration();
    // Asks for Return after the text is pasted. The stop files the key under the capture's
    // generation, which is where the cancel has to find it.
    engine().setAutomaticSubmitKey(RecordingSubmitKey::enter);
    engine().stopAndTranscribe();
    EXPECT_EQ(engine().automaticSubmitKeysByGeneration(),
              (std::map<quint64, RecordingSubmitKey>{{generation, RecordingSubmitKey::enter}}));

    // Comes after the stop but before the final text, while the pipeline still waits for the
    // stream. The unchanged generation below matters: the text is delivered under the number it
    // was captured with.
    engine().cancelRecording();
    EXPECT_TRUE(engine().automaticSubmitKeysByGeneration().empty());
    EXPECT_TRUE(engine().isTranscribing());
    EXPECT_EQ(engine().recordingGeneration(), generation);
    EXPECT_EQ(engine().pipelineDeliveryGate().pendingGenerations(), std::set<quint64>{generation});

    // The stop has already happened, so this only answers the commit and waits. The realtime words
    // in the editor show that the text did not wait for the save, whose words would be "Saved
    // words."
    ASSERT_TRUE(pipelineSettled(QStringLiteral("realtime words")));
    EXPECT_EQ(accessibility.fields[kField].text, QStringLiteral("realtime words"));
    EXPECT_TRUE(keystrokes.returns.isEmpty());
    EXPECT_TRUE(engine().pipelineDeliveryGate().pendingGenerations().empty());
    expectCaptureCleared();
}

}
