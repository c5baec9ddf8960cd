// SPDX-License-Identifier: GPL-3.0-or-later
#include "CompanionPipelineFixture.h"

namespace {

// Checks how a recorded audio file is transcribed through the companion when the engine falls back
// to it: the arguments it is given, the status shown meanwhile, and what becomes of its output.
// Each test scripts the companion's answer, builds a request from bareTranscription() or
// delivered(), passes it to fallbackTranscribe() and waits for the outcome. Requests that deliver
// end in a paste or a failed phase, while the others just store the recording. The log, paste
// count and stored revision add up within a test, so rows compare against running totals or values
// taken beforehand.
class CompanionTranscriptionTest : public CompanionPipelineTest {
protected:
    // A transcription of a WAV file with nothing optional, which rows fill in.
    FallbackTranscription bareTranscription() const
    {
        FallbackTranscription transcription;
        transcription.audioPath = home.filePath(QStringLiteral("audio/capture.wav"));
        // Blanks and mixed case are deliberate: the value still has to count as automatic, which
        // the expected arguments show by having no --language.
        transcription.context.processingConfiguration.transcriptionLanguage = QStringLiteral(" Auto ");
        // With both JSON values empty their options are left out of the arguments, so a row sees
        // them just when it sets them.
        transcription.context.processingConfiguration.enhanceTriggersJSON.clear();
        transcription.context.processingConfiguration.keywordTransformsJSON.clear();
        return transcription;
    }

    // Delivery mode, to the editor, for a capture of its own: done once the pipeline ended or the
    // paste settled.
    FallbackTranscription delivered(std::optional<QString> realtimeText)
    {
        // Runs first because the request below takes the generation this capture leaves behind. An
        // earlier generation would mark the request as belonging to an older capture.
        passOneEditorCapture();
        FallbackTranscription transcription = bareTranscription();
        transcription.pipelineGeneration = engine().recordingGeneration();
        transcription.context.targetAppBundleIdentifier = kEditor;
        transcription.context.targetAppPid = kEditorPid;
        transcription.realtimeText = std::move(realtimeText);
        // A new id for each request keeps its trace lines apart from those of the rows before it.
        transcription.context.pipelineTrace = RecordingPipelineTrace(QStringLiteral("batch-") + newUuidText(), 0);
        return transcription;
    }

    // Both conditions are needed, as the phase may still be processing while a paste settles after
    // the transcription itself has ended.
    bool settled()
    {
        return settle([this] {
            return !engine().isTranscribing() && engine().flowPhase().kind() != RecordingFlowPhase::Kind::processing;
        });
    }

    // Counts over the whole log, including what earlier rows wrote, so callers compare with a
    // running total.
    qsizetype logCount(const QString &text) const { return log().count(text); }
};

// Each row changes one request and compares the complete argument list, order included. This also
// shows what is normalised: " DE " becomes "de", an empty language becomes "en", any spelling of
// auto drops the option, and an unknown post-processing mode becomes "auto".
TEST_F(CompanionTranscriptionTest, TranscribeArgumentsFollowTheValuesGiven)
{
    companionPrints(QStringLiteral("{\"raw_text\":\"ok\"}"));
    const QString path = home.filePath(QStringLiteral("audio/capture.wav"));
    struct Row {
        const char *name;
        std::function<void(FallbackTranscription &)> change;
        QStringList expected;
    };
    const Row rows[] = {
        { "nothing optional", [](FallbackTranscription &) {},
          { QStringLiteral("--json"), QStringLiteral("transcribe"), path, QStringLiteral("--post-processing"),
            QStringLiteral("auto") } },
        { "every value",
          [](FallbackTranscription &transcription) {
              // The project is an option of the whole command, so it is expected before the word
              // transcribe, while the other values follow the audio path.
              transcription.context.canonicalProjectId = QStringLiteral("p-1");
              // The trace's id is handed on as --recording-id; a request without a trace has no
              // such option.
              transcription.context.pipelineTrace = RecordingPipelineTrace(QStringLiteral("rec-9"), 0);
              RecordingProcessingConfiguration &processing = transcription.context.processingConfiguration;
              processing.transcriptionLanguage = QStringLiteral(" DE ");
              // The blanks around this prompt are expected to reach the companion unchanged, in
              // contrast to the transcriber prompt below.
              processing.transcriptionPrompt = QStringLiteral(" names: Sam ");
              processing.transcriptionModel = QStringLiteral("tm");
              processing.transcriberModel = QStringLiteral("trm");
              processing.enhancementModel = QStringLiteral("em");
              processing.enhanceTriggersJSON = QStringLiteral("[\"fix\"]");
              processing.keywordTransformsJSON = QStringLiteral("{\"a\":\"b\"}");
              processing.postProcessingMode = QStringLiteral("always");
              // The tab and the line break are expected to be trimmed, leaving "tidy it".
              processing.transcriberPrompt = QStringLiteral("\ttidy it\n");
          },
          { QStringLiteral("--json"), QStringLiteral("--project"), QStringLiteral("p-1"), QStringLiteral("transcribe"),
            path, QStringLiteral("--language"), QStringLiteral("de"), QStringLiteral("--recording-id"),
            QStringLiteral("rec-9"), QStringLiteral("--prompt"), QStringLiteral(" names: Sam "),
            QStringLiteral("--transcription-model"), QStringLiteral("tm"), QStringLiteral("--transcriber-model"),
            QStringLiteral("trm"), QStringLiteral("--enhancement-model"), QStringLiteral("em"),
            QStringLiteral("--enhance-triggers-json"), QStringLiteral("[\"fix\"]"),
            QStringLiteral("--keyword-transforms-json"), QStringLiteral("{\"a\":\"b\"}"),
            QStringLiteral("--post-processing"), QStringLiteral("always"), QStringLiteral("--transcriber-prompt"),
            QStringLiteral("tidy it") } },
        { "an empty language",
          [](FallbackTranscription &transcription) { transcription.context.processingConfiguration.transcriptionLanguage.clear(); },
          { QStringLiteral("--json"), QStringLiteral("transcribe"), path, QStringLiteral("--language"),
            QStringLiteral("en"), QStringLiteral("--post-processing"), QStringLiteral("auto") } },
        { "auto in capitals and an unknown mode",
          [](FallbackTranscription &transcription) {
              transcription.context.processingConfiguration.transcriptionLanguage = QStringLiteral("AUTO");
              transcription.context.processingConfiguration.postProcessingMode = QStringLiteral("sometimes");
          },
          { QStringLiteral("--json"), QStringLiteral("transcribe"), path, QStringLiteral("--post-processing"),
            QStringLiteral("auto") } },
    };
    // Number of requests started so far. It doubles as the expected count of success lines and,
    // less one, as the index of the latest run.
    qsizetype done = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        FallbackTranscription transcription = bareTranscription();
        // Stores the result without pasting it, so no editor capture is needed for each row.
        transcription.deliverResult = false;
        row.change(transcription);
        engine().fallbackTranscribe(transcription);
        ++done;
        // Waiting for the success line keeps the runs in row order, so that index done - 1 belongs
        // to this row.
        ASSERT_TRUE(settle([&] { return logCount(QStringLiteral("cli transcription succeeded")) == done; }));
        // value() gives an empty list when the run is missing, which fails the comparison instead
        // of reading past the end.
        EXPECT_EQ(companionRuns().value(done - 1), row.expected);
    }
    // The row with every value: five leading arguments up to the path, then ten options with a
    // value each, 5 + 20 = 25.
    EXPECT_EQ(companionRuns()[1].size(), 25);
    // Nothing was delivered or shown: the recording was only stored.
    EXPECT_EQ(keystrokes.pastes, 0);
    // One engine serves all rows and each stored recording raises the revision by one, so four
    // rows end at 4.
    EXPECT_EQ(engine().persistedRecordingRevision(), quint64(done));
}

// The status depends on an exact match with "off". "Off " with a capital and a trailing blank is
// not taken as off, so it shows "Rewriting...".
TEST_F(CompanionTranscriptionTest, DeliveryShowsWhatTheCompanionIsAskedToDo)
{
    companionPrints(QStringLiteral("{\"raw_text\":\"ok\"}"));
    const std::pair<QString, QString> rows[] = {
        { QStringLiteral("off"), QStringLiteral("Transcribing...") },
        { QStringLiteral("always"), QStringLiteral("Rewriting...") },
        { QStringLiteral("Off "), QStringLiteral("Rewriting...") },
    };
    for (const auto &[mode, status] : rows) {
        SCOPED_TRACE(mode.toStdString());
        FallbackTranscription transcription = delivered(std::nullopt);
        transcription.context.processingConfiguration.postProcessingMode = mode;
        engine().fallbackTranscribe(transcription);
        EXPECT_TRUE(engine().isTranscribing());
        // Read straight after the call, before events are processed, so the phase has to be set at
        // once and not when the companion starts or answers.
        EXPECT_EQ(engine().flowPhase(), RecordingFlowPhase::processing(status));
        // The pipeline has to be over before the next row makes a new capture.
        ASSERT_TRUE(settled());
    }
}

// Shows the order of preference: the companion's transcript first, then the realtime text, and a
// failure when there is neither. It also separates two things that can differ: whether the
// companion's run succeeded and whether a recording was stored.
TEST_F(CompanionTranscriptionTest, TheOutcomeIsDeliveredOrTheRealtimeTextOrTheFailure)
{
    // Progress and a saved notice, no transcript.
    const QString junk = QStringLiteral("Transcribing ") + QString(200, u'x') + QStringLiteral("\nSaved recording 7\n");
    struct Row {
        const char *name;
        QJsonArray companion;
        std::optional<QString> realtimeText;
        std::optional<QString> pasted;
        // Length of the raw text, which may differ from what is pasted: "Clean words." has 12
        // characters but its raw text "clean words um" has 14. Rows that paste nothing leave it
        // empty.
        QString rawChars;
        QStringList logLines;
        QString failure;
        // Whether the revision must rise. Pasting the realtime text does not count as storing, so
        // that row expects false.
        bool stored;
        // Follows how the companion's run ended and not whether there was a transcript: output
        // without one still gives the complete stage, though nothing is stored.
        const char *storeStage;
    };
    // The last row prints just a warning on standard error. It is treated neither as a failure of
    // the run nor as output, so the logged output is empty and the result is an empty
    // transcription.
    const Row rows[] = {
        { "the companion's transcript",
          { CompanionScript::step("stdout", QStringLiteral("{\"processed_text\":\"Clean words.\",\"raw_text\":\"clean words um\"}")) },
          QStringLiteral("realtime"), QStringLiteral("Clean words."), QStringLiteral("14"),
          { QStringLiteral("cli transcription succeeded chars=12") }, {}, true, "helper_processing_store_complete" },
        { "a failure with a realtime text", { CompanionScript::step("error", QStringLiteral("invalid_api_key")) },
          QStringLiteral("realtime words"), QStringLiteral("realtime words"), QStringLiteral("14"),
          { QStringLiteral("cli transcription failed error=") + kInvalidKeySentence,
            QStringLiteral("using realtime transcript fallback chars=14") },
          {}, false, "helper_processing_store_failed" },
        { "a failure without one", { CompanionScript::step("error", QStringLiteral("invalid_api_key")) }, std::nullopt,
          std::nullopt, {},
          { QStringLiteral("cli transcription failed error=") + kInvalidKeySentence,
            QStringLiteral("using realtime transcript fallback chars=0") },
          kInvalidKeySentence, false, "helper_processing_store_failed" },
        { "output without a transcript", { CompanionScript::step("stdout", junk) }, std::nullopt, std::nullopt, {},
          { QStringLiteral("cli transcription empty output=") + junk.left(160),
            QStringLiteral("using realtime transcript fallback chars=0") },
          QStringLiteral("Empty transcription"), false, "helper_processing_store_complete" },
        { "only a warning on standard error", { CompanionScript::step("stderr", QStringLiteral("warning: model slow\n")) },
          std::nullopt, std::nullopt, {},
          { QStringLiteral("cli transcription empty output="), QStringLiteral("using realtime transcript fallback chars=0") },
          QStringLiteral("Empty transcription"), false, "helper_processing_store_complete" },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        companionAnswers(row.companion);
        // Empties the editor's field so that its text afterwards is this row's paste alone.
        accessibility.fields[kField].text = QString();
        // The engine is kept over the rows, so the paste count and the revision are compared with
        // their values before this one.
        const int pastes = keystrokes.pastes;
        const quint64 revision = engine().persistedRecordingRevision();
        const FallbackTranscription transcription = delivered(row.realtimeText);
        engine().fallbackTranscribe(transcription);
        ASSERT_TRUE(settled());

        const QString logged = log();
        for (const QString &line : row.logLines)
            EXPECT_TRUE(logged.contains(line + u'\n')) << line.toStdString();
        // Compares just the first two trace lines, which cover the companion's part; what a
        // delivery adds after them is left open.
        EXPECT_EQ(traceLines(*transcription.context.pipelineTrace).mid(0, 2),
                  (QStringList { QStringLiteral("helper_started operation=batch_transcribe"),
                                 QString::fromLatin1(row.storeStage) }));
        EXPECT_EQ(engine().persistedRecordingRevision(), revision + (row.stored ? 1 : 0));
        if (row.pasted) {
            // One more paste than before, with the field holding exactly the expected text, shows
            // that the realtime text was not pasted in addition to the companion's.
            EXPECT_EQ(keystrokes.pastes, pastes + 1);
            EXPECT_EQ(accessibility.fields[kField].text, *row.pasted);
            EXPECT_TRUE(logged.contains(QStringLiteral("finishWithText chars=%1 rawChars=%2\n")
                                            .arg(row.pasted->size())
                                            .arg(row.rawChars)));
        } else {
            EXPECT_EQ(keystrokes.pastes, pastes);
            // The phase and the status message have to carry the same text, either the companion's
            // error sentence or "Empty transcription".
            EXPECT_EQ(engine().flowPhase(), RecordingFlowPhase::failed(row.failure));
            EXPECT_EQ(engine().statusMessage(), row.failure);
        }
    }
}

// A recovery runs after the text has been pasted already, so it reports progress as a ready phase
// and does not make the engine look busy. Its outcome still reaches the status line.
TEST_F(CompanionTranscriptionTest, BackgroundRecoveryWithoutATraceWritesNoTraceButTellsTheOutcome)
{
    companionPrints(QStringLiteral("{\"raw_text\":\"stored\"}"));
    FallbackTranscription transcription = bareTranscription();
    transcription.deliverResult = false;
    // This generation is what lets a request that delivers nothing show a status. It has to be the
    // current one, as the message belongs to the capture just pasted.
    transcription.backgroundRecoveryGeneration = engine().recordingGeneration();
    engine().fallbackTranscribe(transcription);
    EXPECT_EQ(engine().flowPhase(), RecordingFlowPhase::ready(QStringLiteral("Pasted; recovering recording...")));
    EXPECT_FALSE(engine().isTranscribing());

    // Waits on the status message itself, because isTranscribing() is false throughout and would
    // say nothing about the end.
    ASSERT_TRUE(settle([this] { return engine().statusMessage() == QStringLiteral("Pasted and saved"); }));
    EXPECT_EQ(engine().flowPhase(), RecordingFlowPhase::ready(QStringLiteral("Pasted and saved")));
    // bareTranscription() sets no trace, so no timing line may appear, not even one with an empty
    // id.
    EXPECT_FALSE(log().contains(QStringLiteral("pipeline_timing")));
    EXPECT_EQ(keystrokes.pastes, 0);
    // The recording is stored once even though nothing is pasted, which takes the new engine's
    // revision from 0 to 1.
    EXPECT_EQ(engine().persistedRecordingRevision(), 1u);
}
}
