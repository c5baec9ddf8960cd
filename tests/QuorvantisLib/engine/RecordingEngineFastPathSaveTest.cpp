// SPDX-License-Identifier: GPL-3.0-or-later
#include "CompanionPipelineFixture.h"

#include <QuorvantisLib/diagnostics/NativeErrorSanitizer.h>

#include <QuorvantisFoundation/MainThread.h>

#include <tests/support/FileModes.h>

#include <QFileInfo>

namespace {

using namespace std::chrono_literals;

// Covers saving a realtime transcript through the companion program and recovering when that save
// fails. saveRealtimeTranscript() writes the WAV if there is audio, then runs the companion with
// the text in a temporary file, and its result goes to completeRealtimePersistence(), which counts
// the stored recording or tries again from the captured audio. The fixture scripts the companion's
// output and reads back its arguments, the trace lines and the files. The text is pasted before
// the save starts, and a recovery ending during a newer recording leaves that recording's status
// alone.
class FastPathSaveTest : public CompanionPipelineTest {
protected:
    // A save with nothing optional, which rows fill in.
    RealtimeTranscriptSave bareSave()
    {
        RealtimeTranscriptSave save;
        save.text = QStringLiteral("hello world");
        // Both JSON settings are emptied so that their options stay out of the argument list
        // unless a row sets them.
        save.processingConfiguration.enhanceTriggersJSON.clear();
        save.processingConfiguration.keywordTransformsJSON.clear();
        save.homePath = home.path();
        save.pipelineTrace = RecordingPipelineTrace(QStringLiteral("trace-1"), 0);
        save.companionServices = services;
        return save;
    }

    RealtimeFastPathSaveResult save(RealtimeTranscriptSave save)
    {
        // Waits up to 20 seconds because the save runs asynchronously and starts the companion.
        return waitForTask(RecordingEngine::saveRealtimeTranscript(std::move(save)), 20s);
    }

    // The argument list of the last run, with the temporary file's path in place of its name.
    QStringList lastRunWithTextFile() const
    {
        // value() gives an empty list when there was no run, so a missing run shows up as a failed
        // comparison instead of an invalid access.
        QStringList arguments = companionRuns().value(companionRuns().size() - 1);
        const qsizetype at = arguments.indexOf(QStringLiteral("--text-file"));
        // The file name differs from run to run. Its folder and prefix are checked here, then a
        // fixed marker takes its place so that rows can compare whole lists.
        if (at >= 0 && at + 1 < arguments.size()) {
            EXPECT_TRUE(arguments[at + 1].startsWith(home.filePath(QStringLiteral(".tavro/quorvantis/tmp/realtime-"))));
            arguments[at + 1] = QStringLiteral("<text-file>");
        }
        return arguments;
    }

    AsyncPersistenceFailure capture(quint64 generation)
    {
        AsyncPersistenceFailure capture;
        // Only a path: the file is not created here, so a recovery has to write it from the PCM
        // data.
        capture.audioPath = home.filePath(QStringLiteral("audio/capture.wav"));
        capture.pcmData = QByteArray(4800, '\x03');
        capture.context.targetAppBundleIdentifier = kEditor;
        capture.context.targetAppPid = kEditorPid;
        capture.context.pipelineTrace = RecordingPipelineTrace(QStringLiteral("trace-r"), 0);
        capture.pipelineGeneration = generation;
        return capture;
    }
};

TEST_F(FastPathSaveTest, SaveTextArgumentsFollowTheValuesGiven)
{
    companionPrints(QStringLiteral("{\"processed_text\":\"ok\"}"));
    // Nine arguments, ending in an option that still lacks its value. Each row adds at least the
    // mode.
    const QStringList bare { QStringLiteral("--json"), QStringLiteral("save-text"), QStringLiteral("--text-file"),
                             QStringLiteral("<text-file>"), QStringLiteral("--source"), QStringLiteral("realtime_fast_path"),
                             QStringLiteral("--model-used"), QStringLiteral("gpt-realtime-whisper"),
                             QStringLiteral("--post-processing") };
    const QString wav = home.filePath(QStringLiteral("audio/a.wav"));
    struct Row {
        const char *name;
        std::function<void(RealtimeTranscriptSave &)> change;
        QStringList expected;
    };
    // Values are not all treated alike. A blank language is left out but " en " is passed with its
    // spaces, a model of one space is passed as it is, and the transcriber prompt is trimmed. An
    // unknown mode such as "sometimes" becomes "auto", a negative duration is dropped, and an
    // audio path counts only together with PCM data.
    const Row rows[] = {
        { "nothing optional", [](RealtimeTranscriptSave &save) { save.language = QStringLiteral("   "); },
          bare + QStringList { QStringLiteral("auto") } },
        { "every value",
          [wav](RealtimeTranscriptSave &save) {
              save.activeProjectId = QStringLiteral("p-1");
              save.audioPath = wav;
              save.pcmData = QByteArray(480, '\x01');
              save.durationMs = 1500;
              save.language = QStringLiteral("de");
              save.recordingId = QStringLiteral("rec-1");
              RecordingProcessingConfiguration &processing = save.processingConfiguration;
              processing.postProcessingMode = QStringLiteral("always");
              processing.transcriptionModel = QStringLiteral("tm");
              processing.transcriberModel = QStringLiteral("trm");
              processing.enhancementModel = QStringLiteral("em");
              processing.enhanceTriggersJSON = QStringLiteral("[\"fix\"]");
              processing.keywordTransformsJSON = QStringLiteral("{\"a\":\"b\"}");
              processing.transcriberPrompt = QStringLiteral(" \n tidy it \t");
          },
          { QStringLiteral("--json"), QStringLiteral("--project"), QStringLiteral("p-1"), QStringLiteral("save-text"),
            QStringLiteral("--text-file"), QStringLiteral("<text-file>"), QStringLiteral("--source"),
            QStringLiteral("realtime_fast_path"), QStringLiteral("--model-used"), QStringLiteral("gpt-realtime-whisper"),
            QStringLiteral("--post-processing"), QStringLiteral("always"), QStringLiteral("--audio-path"), wav,
            QStringLiteral("--duration-ms"), QStringLiteral("1500"), QStringLiteral("--language"), QStringLiteral("de"),
            QStringLiteral("--recording-id"), QStringLiteral("rec-1"), QStringLiteral("--transcription-model"),
            QStringLiteral("tm"), QStringLiteral("--transcriber-model"), QStringLiteral("trm"),
            QStringLiteral("--enhancement-model"), QStringLiteral("em"), QStringLiteral("--enhance-triggers-json"),
            QStringLiteral("[\"fix\"]"), QStringLiteral("--keyword-transforms-json"), QStringLiteral("{\"a\":\"b\"}"),
            QStringLiteral("--transcriber-prompt"), QStringLiteral("tidy it") } },
        { "an unknown mode", [](RealtimeTranscriptSave &save) { save.processingConfiguration.postProcessingMode = QStringLiteral("sometimes"); },
          bare + QStringList { QStringLiteral("auto") } },
        { "mode off", [](RealtimeTranscriptSave &save) { save.processingConfiguration.postProcessingMode = QStringLiteral("off"); },
          bare + QStringList { QStringLiteral("off") } },
        { "a language with spaces around it", [](RealtimeTranscriptSave &save) { save.language = QStringLiteral(" en "); },
          bare + QStringList { QStringLiteral("auto"), QStringLiteral("--language"), QStringLiteral(" en ") } },
        { "a model of one space", [](RealtimeTranscriptSave &save) { save.processingConfiguration.transcriptionModel = QStringLiteral(" "); },
          bare + QStringList { QStringLiteral("auto"), QStringLiteral("--transcription-model"), QStringLiteral(" ") } },
        { "a negative duration", [](RealtimeTranscriptSave &save) { save.durationMs = -5; },
          bare + QStringList { QStringLiteral("auto") } },
        { "an audio path without PCM",
          [this](RealtimeTranscriptSave &save) { save.audioPath = home.filePath(QStringLiteral("audio/none.wav")); },
          bare + QStringList { QStringLiteral("auto") } },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Each row changes its own bare save, so nothing carries over from the row before.
        RealtimeTranscriptSave request = bareSave();
        row.change(request);
        EXPECT_EQ(save(request), (RealtimeFastPathSaveResult { QStringLiteral("ok"), std::nullopt }));
        EXPECT_EQ(lastRunWithTextFile(), row.expected);
    }
    EXPECT_EQ(companionRuns().size(), qsizetype(std::size(rows)));
    // The last row gave an audio path without PCM data. Its run has the nine common arguments and
    // "auto", with no audio option.
    EXPECT_EQ(lastRunWithTextFile().size(), 9 + 1);
    EXPECT_FALSE(QFileInfo::exists(home.filePath(QStringLiteral("audio/none.wav"))));
    // A WAV file is a 44-byte header followed by the samples, so 480 bytes of PCM make a file of
    // 524 bytes.
    EXPECT_EQ(QFileInfo(wav).size(), 44 + 480);
}

TEST_F(FastPathSaveTest, TheSaveTracesItsStepsAndEndsWithTheStoredTextOrTheReason)
{
    const QString wav = home.filePath(QStringLiteral("audio/capture.wav"));
    // A plain file stands where this path needs a folder, so the folder cannot be made and the
    // write fails whatever rights the user has.
    const QString blocked = home.filePath(QStringLiteral("blocker/capture.wav"));
    ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral("audio"))));
    QFile blocker(home.filePath(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    struct Row {
        const char *name;
        QJsonArray companion;
        QString audioPath;
        RealtimeFastPathSaveResult result;
        QStringList trace;
        int runs;
    };
    // The trace of a save that gets as far as the companion: the WAV is finished before the
    // companion starts, because the companion is given its path.
    const QStringList wrote { QStringLiteral("wav_write_started pcm_bytes=960"),
                              QStringLiteral("wav_write_complete path=") + wav + QStringLiteral(" pcm_bytes=960"),
                              QStringLiteral("helper_started operation=save_text") };
    // Output without a transcript, or only a warning, still counts as stored, and the text given
    // to the save is returned. An error from the companion gives no text. In the last row the
    // companion is never started, because the WAV could not be written.
    const Row rows[] = {
        { "the companion's transcript",
          { CompanionScript::step("stdout", QStringLiteral("Saving\n{\"processed_text\":\"Hello, world.\",\"raw_text\":\"hello world\"}\n")) },
          wav, { QStringLiteral("Hello, world."), std::nullopt }, wrote + QStringList { QStringLiteral("helper_processing_store_complete") }, 1 },
        { "output without a transcript", { CompanionScript::step("stdout", QStringLiteral("Saved recording 7\n")) }, wav,
          { QStringLiteral("hello world"), std::nullopt }, wrote + QStringList { QStringLiteral("helper_processing_store_complete") }, 1 },
        { "only a warning on standard error", { CompanionScript::step("stderr", QStringLiteral("warning: slow disk\n")) }, wav,
          { QStringLiteral("hello world"), std::nullopt }, wrote + QStringList { QStringLiteral("helper_processing_store_complete") }, 1 },
        { "an invalid key", { CompanionScript::step("error", QStringLiteral("Incorrect API key provided: sk-abcdefghijklmnop")) },
          wav, { std::nullopt, kInvalidKeySentence },
          wrote + QStringList { QStringLiteral("helper_processing_store_failed error=") + kInvalidKeySentence }, 1 },
        { "a WAV folder that cannot be made", { CompanionScript::step("stdout", QStringLiteral("{}")) }, blocked,
          { std::nullopt, std::nullopt }, { QStringLiteral("wav_write_started pcm_bytes=960") }, 0 },
    };
    // Runs add up over the rows, so each row raises the expected total by its own number: 1 for
    // the first four, 0 for the last.
    int runs = 0;
    int index = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        companionAnswers(row.companion);
        // Writing over an existing WAV replaces it whole.
        QFile earlier(wav);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        // Longer than the new file, which has 44 + 960 = 1004 bytes. If the save only wrote over
        // the start, the size would stay 5000 and the check below would fail.
        earlier.write(QByteArray(5000, 'x'));
        earlier.close();

        RealtimeTranscriptSave request = bareSave();
        // Each row gets its own trace id, so that traceLines() returns this row's steps only.
        request.pipelineTrace = RecordingPipelineTrace(QStringLiteral("save-%1").arg(index++), 0);
        request.audioPath = row.audioPath;
        request.pcmData = QByteArray(960, '\x04');
        const RealtimeFastPathSaveResult result = save(request);
        runs += row.runs;
        EXPECT_EQ(companionRuns().size(), runs);
        // The temporary text file must be gone after each outcome, failures included.
        EXPECT_TRUE(scratchFiles().isEmpty()) << scratchFiles().join(u' ').toStdString();
        if (row.runs == 0) {
            // The system's own reason, and the trace line with it.
            EXPECT_FALSE(result.text);
            ASSERT_TRUE(result.error);
            EXPECT_FALSE(result.error->isEmpty());
            // The wording of the system's reason varies, so the trace is compared with the error
            // the save returned instead of a fixed text.
            EXPECT_EQ(traceLines(request.pipelineTrace),
                      row.trace + QStringList { QStringLiteral("persistence_failed error=") + *result.error });
            continue;
        }
        EXPECT_EQ(result, row.result);
        EXPECT_EQ(traceLines(request.pipelineTrace), row.trace);
        EXPECT_EQ(QFileInfo(wav).size(), 44 + 960);
        // Only the owner may read or write the recording, even though the file it replaces was
        // created without asking for that mode.
        EXPECT_EQ(fileMode(wav), 0600);
    }
}

// The paste first, then the save, then its completion, on the main thread.
TEST_F(FastPathSaveTest, TheSaveStartsOnceTheDeliveryCompletedAndAStoredRecordingCountsOnce)
{
    companionPrints(QStringLiteral("{\"processed_text\":\"Hello there.\"}"));
    RealtimeTranscriptSave request = bareSave();
    request.text = QStringLiteral("hello there");
    // Taken before the delivery, so that the check at the end sees exactly one step.
    const quint64 revision = engine().persistedRecordingRevision();

    // Empty means that the save has not been started, which a plain 0 could not tell apart from a
    // start before the first paste.
    std::optional<int> pastesWhenSaveStarted;
    std::optional<qsizetype> runsWhenSaveStarted;
    std::optional<RealtimeFastPathSaveResult> completed;
    FinishedText finished;
    finished.text = finished.rawTranscript = request.text;
    finished.context.targetAppBundleIdentifier = kEditor;
    finished.context.targetAppPid = kEditorPid;
    finished.context.pipelineTrace = request.pipelineTrace;
    // The capture whose text this is.
    passOneEditorCapture();
    // Read after the capture above, so that the text belongs to the current generation and is not
    // dropped as superseded.
    finished.pipelineGeneration = engine().recordingGeneration();
    AsyncPersistenceFailure values = capture(0);
    // The delivery, the save and its completion share one trace, so the completion's line can be
    // looked up under the request's trace.
    values.context.pipelineTrace = request.pipelineTrace;
    // The delivery runs later than this call, so it is given a guarded pointer, which becomes null
    // if the engine is destroyed first.
    const QPointer<RecordingEngine> guarded(&engine());
    RecordingEngine::deliverRealtimeBeforePersistence(
        request.text,
        [&, request] {
            // Noted at the moment the save starts. One paste and no companion run at this point
            // prove the order.
            pastesWhenSaveStarted = keystrokes.pastes;
            runsWhenSaveStarted = companionRuns().size();
            return RecordingEngine::saveRealtimeTranscript(request);
        },
        [guarded, finished](QString) { return RecordingEngine::deliverFinishedText(guarded, finished); },
        [&, guarded, values](RealtimeFastPathSaveResult result) {
            EXPECT_TRUE(isMainThread());
            completed = result;
            // The save itself is static and does not touch the engine. This call counts the stored
            // recording and writes the closing trace line.
            guarded->completeRealtimePersistence(result, values);
        });
    // The call has returned without starting the save, which has to wait for the delivery.
    EXPECT_FALSE(pastesWhenSaveStarted);

    ASSERT_TRUE(settle([&] { return completed.has_value(); }));
    EXPECT_EQ(pastesWhenSaveStarted, 1);
    EXPECT_EQ(runsWhenSaveStarted, 0);
    // The field keeps the text that was dictated. The companion's "Hello there." arrives only
    // after the paste and goes into the save's result.
    EXPECT_EQ(accessibility.fields[kField].text, QStringLiteral("hello there"));
    EXPECT_EQ(completed, (RealtimeFastPathSaveResult { QStringLiteral("Hello there."), std::nullopt }));
    EXPECT_EQ(engine().persistedRecordingRevision(), revision + 1);
    EXPECT_TRUE(traceLines(request.pipelineTrace).contains(QStringLiteral("async_persistence_complete")));
    // The status is the delivery's.
    EXPECT_EQ(engine().statusMessage(), QStringLiteral("Pasted (11 chars)"));
}

// After a failed save the engine transcribes the captured audio again through the companion, which
// stores the recording. Without an audio path there is nothing to try, and the status gives the
// reason for the first failure.
TEST_F(FastPathSaveTest, RecoveryTellsWhetherTheRecordingCouldStillBeStored)
{
    const QString failed = QStringLiteral("Pasted, but recording could not be saved: ");
    struct Row {
        const char *name;
        QJsonArray companion;
        bool hasAudio;
        std::optional<QString> saveError;
        QString status;
        RecordingFlowPhase phase;
        int runs;
        bool recovered;
    };
    // If the recovery runs and fails, the status shows the recovery's reason, not the "Bad
    // gateway" of the save. Without audio it shows the save's own error, with the key replaced by
    // "[REDACTED]", or a fixed sentence when the save gave neither text nor error.
    const Row rows[] = {
        { "the transcription stores it", { CompanionScript::step("stdout", QStringLiteral("{\"raw_text\":\"hello\"}")) }, true,
          QStringLiteral("Bad gateway"), QStringLiteral("Pasted and saved"),
          RecordingFlowPhase::ready(QStringLiteral("Pasted and saved")), 1, true },
        { "the transcription fails", { CompanionScript::step("error", QStringLiteral("Incorrect API key provided")) }, true,
          QStringLiteral("Bad gateway"), failed + kInvalidKeySentence, RecordingFlowPhase::failed(failed + kInvalidKeySentence), 1, false },
        { "the transcription gives no text", { CompanionScript::step("stdout", QStringLiteral("{}")) }, true,
          QStringLiteral("Bad gateway"), failed + QStringLiteral("Empty transcription"),
          RecordingFlowPhase::failed(failed + QStringLiteral("Empty transcription")), 1, false },
        { "no audio to transcribe", { CompanionScript::step("stdout", QStringLiteral("{\"raw_text\":\"hello\"}")) }, false,
          QStringLiteral("token sk-abcdefghijklmnop refused"), failed + QStringLiteral("token [REDACTED] refused"),
          RecordingFlowPhase::failed(failed + QStringLiteral("token [REDACTED] refused")), 0, false },
        { "a save without text or error", { CompanionScript::step("stdout", QStringLiteral("{}")) }, false, std::nullopt,
          failed + QStringLiteral("Realtime save returned no recording"),
          RecordingFlowPhase::failed(failed + QStringLiteral("Realtime save returned no recording")), 0, false },
    };
    int runs = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        companionAnswers(row.companion);
        // Uses the engine's current generation, so that the recovery may still write the status.
        AsyncPersistenceFailure values = capture(engine().recordingGeneration());
        values.context.pipelineTrace = RecordingPipelineTrace(QStringLiteral("recover-%1").arg(&row - rows), 0);
        // Removing the path alone prevents the recovery. The PCM data is still there, and no
        // companion run is expected.
        if (!row.hasAudio)
            values.audioPath.reset();
        const quint64 revision = engine().persistedRecordingRevision();

        engine().completeRealtimePersistence({ std::nullopt, row.saveError }, values);
        // Set before the call returns. The paste already succeeded, so the phase is ready and not
        // failed while the recovery runs.
        EXPECT_EQ(engine().statusMessage(), QStringLiteral("Pasted; recovering recording..."));
        EXPECT_EQ(engine().flowPhase(), RecordingFlowPhase::ready(QStringLiteral("Pasted; recovering recording...")));
        runs += row.runs;
        // The end of the recovery is recognized by the status leaving this text, so the outcome in
        // each row must differ from it.
        ASSERT_TRUE(settle([&] { return engine().statusMessage() != QStringLiteral("Pasted; recovering recording..."); }));
        EXPECT_EQ(engine().statusMessage(), row.status);
        EXPECT_EQ(engine().flowPhase(), row.phase);
        EXPECT_EQ(companionRuns().size(), runs);
        // The revision moves only when the recovery stored the recording, not with each attempt.
        EXPECT_EQ(engine().persistedRecordingRevision(), revision + (row.recovered ? 1 : 0));
        const QStringList trace = traceLines(*values.context.pipelineTrace);
        // The trace gives the save's error after sanitizing, also in rows where the status later
        // shows a different reason.
        const QString reason = row.saveError ? NativeErrorSanitizer::sanitize(*row.saveError)
                                             : QStringLiteral("Realtime save returned no recording");
        ASSERT_FALSE(trace.isEmpty());
        EXPECT_EQ(trace.first(), QStringLiteral("async_persistence_failed error=") + reason);
        EXPECT_EQ(trace.contains(QStringLiteral("async_persistence_recovered")), row.recovered);
        // The transcription is traced exactly when the companion was run, so the rows without
        // audio must not show this step.
        EXPECT_EQ(trace.contains(QStringLiteral("helper_started operation=batch_transcribe")), row.runs > 0);
        if (row.runs > 0) {
            // The recovery writes the missing WAV from the PCM and hands the companion its path.
            EXPECT_EQ(QFileInfo(*values.audioPath).size(), 44 + 4800);
            // Skips the first argument and takes the next two, the subcommand and its file.
            EXPECT_EQ(companionRuns().last().mid(1, 2), (QStringList { QStringLiteral("transcribe"), *values.audioPath }));
            // The next row uses the same path and must find the file missing, so that its recovery
            // has to write it again.
            QFile::remove(*values.audioPath);
        }
    }
    // Covers all rows at once: the key in the refused-token error must not reach the log in
    // readable form.
    EXPECT_FALSE(log().contains(QStringLiteral("sk-abcdefghijklmnop")));
}

TEST_F(FastPathSaveTest, ARecoveryEndingWhileTheUserRecordsAgainLeavesTheStatusAlone)
{
    // The companion waits 300 ms before answering, which leaves time to start the new recording
    // while the recovery is still running.
    companionAnswers({ CompanionScript::step("sleepMs", 300), CompanionScript::step("stdout", QStringLiteral("{\"raw_text\":\"hi\"}")) });
    // Read before the new recording starts, because that start makes this generation the
    // superseded one named in the log.
    const quint64 old = engine().recordingGeneration();
    engine().completeRealtimePersistence({ std::nullopt, QStringLiteral("Bad gateway") }, capture(old));
    ASSERT_NO_FATAL_FAILURE(startRecording());
    const QString status = engine().statusMessage();
    const quint64 revision = engine().persistedRecordingRevision();

    // The status must not change here, so the end of the recovery is recognized by the revision.
    // The recording is still counted as stored although its message is suppressed.
    ASSERT_TRUE(settle([&] { return engine().persistedRecordingRevision() != revision; }));
    EXPECT_EQ(engine().statusMessage(), status);
    EXPECT_TRUE(engine().isRecording());
    EXPECT_TRUE(log().contains(
        QStringLiteral("background recovery status suppressed for superseded pipeline generation=%1").arg(old)));
}
}

namespace {
// With nothing recorded, writeCapturedWAV() returns false but does not treat this as a failure: no
// file appears, the log does not mention a WAV, and the status does not claim that saving failed.
TEST_F(FastPathSaveTest, NoRecordedAudioWritesNoWavAndSaysNothing)
{
    const QString path = home.filePath(QStringLiteral("audio/empty.wav"));
    EXPECT_FALSE(engine().writeCapturedWAV(path));
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_FALSE(log().contains(QStringLiteral("wav")));
    EXPECT_NE(engine().statusMessage(), QStringLiteral("Failed to save audio"));
}
}
