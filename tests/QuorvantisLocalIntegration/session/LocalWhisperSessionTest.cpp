// SPDX-License-Identifier: GPL-3.0-or-later
// The session with a launcher that plays the recognizer: it writes the transcript when started.
#include <QuorvantisLocalIntegration/provider/LocalWhisperProvider.h>
#include <QuorvantisProduct/diagnostics/LocalTimingDiagnostics.h>
#include <QuorvantisProduct/model/ProductPreferences.h>
#include <QuorvantisProduct/model/ProductUpdateSafety.h>

#include <tests/QuorvantisLocalIntegration/LocalSessionFixture.h>
#include <tests/doubles/http-stand-in/HttpStandIn.h>
#include <tests/support/FakeSandboxedProcessLauncher.h>
#include <tests/support/FakeScheduler.h>
#include <tests/support/IncludedRuntime.h>
#include <tests/support/TemporaryHome.h>
#include <tests/support/WhisperStandIn.h>

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <mutex>

namespace {

using namespace local_session;
using namespace run_outcome;

const QString kCaptureID = QStringLiteral("6B1F2C4E-0D8A-4B7E-9C3F-2A5D8E1B7C40");
const QString kCleanupUnavailable = QStringLiteral(
    "Local speech was transcribed. Ollama cleanup was unavailable, so the original transcript was kept. "
    "Check the local endpoint and installed model.");

// Writes `text` as the run's transcript when a run starts, then lets the fake decide how it ends.
class ScriptedRecognizer final : public SandboxedProcessLauncher {
public:
    // Without a value no transcript file is written at all, which is a different case from a file
    // holding only white space.
    std::optional<QString> text;
    FakeSandboxedProcessLauncher fake;

    bool isAvailable() const override { return fake.isAvailable(); }
    SandboxedStart start(const SandboxedCommand &command) override
    {
        // The file has to exist before the fake reports how the run went, because the session
        // looks for it once the child has exited. Its name is the `/transcript` stem from the
        // command's arguments plus `.txt`.
        if (text) {
            QFile transcript(command.workingDirectory + QStringLiteral("/transcript.txt"));
            if (transcript.open(QIODevice::WriteOnly))
                transcript.write(text->toUtf8());
        }
        return fake.start(command);
    }
};

QByteArray jsonBytes(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

class LocalWhisperSessionTest : public testing::Test {
protected:
    // Puts a recognizer, a multilingual model and a recording in place, so a test that changes
    // nothing else gets a session that can run.
    void SetUp() override
    {
        writeExecutable(home.filePath(QStringLiteral("whisper-cli")));
        writeModel(home.filePath(QStringLiteral("model.bin")), kMultilingual);
        stand_in::writeWav(home.filePath(QStringLiteral("capture.wav")), 24000, 24000);
    }

    QString stateDirectory() const { return home.filePath(QStringLiteral("state")); }

    // Reads the fixture's fields on each call, so a change to `executable`, `runtime` or the model
    // file must come before the call that should see it.
    LocalWhisperProvider provider(bool cleanup = false)
    {
        ProductPreferences preferences;
        preferences.localExecutablePath = executable;
        preferences.localModelPath = home.filePath(QStringLiteral("model.bin"));
        preferences.ollamaEnabled = cleanup;
        preferences.ollamaBase = ollama.url();
        preferences.ollamaModel = QStringLiteral("llama3.2:3b");
        // The lambdas capture the fixture itself, so work they belong to must not call them after
        // the test has ended. `timing` is read when the provider asks for it, not when the lambda
        // is made.
        return LocalWhisperProvider::from(
            preferences,
            {.launcher = recognizer, .scheduler = scheduler, .runtime = runtime, .stateDirectory = stateDirectory(), .timing = [this] { return timing; }},
            [this](const QString &notice) {
                // Work behind the session can report from a thread other than the test's, so both
                // callbacks append under the same mutex.
                const std::lock_guard lock(callbacks);
                notices << notice;
            },
            [this](const QString &captureID, const QString &text) {
                const std::lock_guard lock(callbacks);
                enhancements << captureID + QLatin1Char('|') + text;
            },
            work);
    }

    // Through the engine's contract, as the engine holds it.
    std::shared_ptr<RecordingTranscriptionSession> session(bool cleanup = false)
    {
        // The provider is a temporary that is gone when this returns, so the session has to carry
        // everything it needs for its later finish and cleanup.
        return provider(cleanup).makeSession({.captureID = kCaptureID, .language = QStringLiteral("en")}, {});
    }

    // A session accepts only a request with its own capture ID; the default matches the one
    // `session()` uses, and another ID tests the refusal.
    RecordingTranscriptionRequest request(const QString &captureID = kCaptureID) const
    {
        return {.captureID = captureID,
                .audioURL = QUrl::fromLocalFile(home.filePath(QStringLiteral("capture.wav"))),
                .duration = std::chrono::seconds(1),
                .language = QStringLiteral("en")};
    }

    // The list grows for the whole test, across sessions, so its size counts every run the
    // fixture's launcher was asked to start.
    const std::vector<SandboxedCommand> &started() const { return recognizer->fake.record->started; }

    // Cleanup asks for the model's details before it generates, so both paths need an answer. The
    // cleaned text travels in the `response` field of the second.
    void answerOllama(const QString &cleaned)
    {
        ollama.answer("/api/show", 200,
                      jsonBytes({{QStringLiteral("details"), QJsonObject{{QStringLiteral("format"), QStringLiteral("gguf")}}},
                            {QStringLiteral("model_info"),
                             QJsonObject{{QStringLiteral("general.architecture"), QStringLiteral("llama")}}}}));
        ollama.answer("/api/generate", 200, jsonBytes({{QStringLiteral("done"), true}, {QStringLiteral("response"), cleaned}}));
    }

    TemporaryHome home;
    // Must stay declared after `home`: members are initialized in declaration order, and this
    // initializer calls into `home`.
    QString executable = home.filePath(QStringLiteral("whisper-cli"));
    LocalWhisperConfiguration::Runtime runtime;
    FakeScheduler scheduler;
    HttpStandIn ollama;
    std::shared_ptr<ScriptedRecognizer> recognizer = std::make_shared<ScriptedRecognizer>();
    std::shared_ptr<ProductWorkTracker> work = std::make_shared<ProductWorkTracker>();
    // Null unless the timing fixture sets it, so the other tests run without a trace.
    std::shared_ptr<LocalTimingTrace> timing;
    // Guards `notices`, `enhancements` and the timing fixture's `blocks`.
    std::mutex callbacks;
    QStringList notices;
    QStringList enhancements;
};

// One session per row, since a session can finish only once. Each row pairs what the recognizer
// leaves behind with what the caller gets.
TEST_F(LocalWhisperSessionTest, FinishReturnsTheTranscriptOfOneRunAndLeavesNoRunFolder)
{
    struct Row {
        const char *name;
        std::optional<QString> text;
        int exitCode;
        std::optional<QString> rawText;
        Outcome outcome;
    };
    // The transcript is trimmed first, so "  hello world \n" becomes "hello world" while " \n "
    // becomes empty and counts as missing output. In the last row a readable transcript does not
    // rescue a run that exits with 3; the exit code decides.
    const std::vector<Row> rows = {
        {"text", QStringLiteral("  hello world \n"), 0, QStringLiteral("hello world"), kSuccess},
        {"only spaces", QStringLiteral(" \n "), 0, std::nullopt, failure(Case::output)},
        {"no transcript", std::nullopt, 0, std::nullopt, failure(Case::output)},
        {"exit 3", QStringLiteral("hello"), 3, std::nullopt, failure(LocalTranscriptionError::failed(3))},
    };
    for (const Row &row : rows) {
        recognizer->text = row.text;
        recognizer->fake.polls = {{.kind = SandboxedChildState::Kind::exited, .exitCode = row.exitCode}};
        const Finished finished = finish(*session(), request());
        EXPECT_EQ(finished.outcome, row.outcome) << row.name;
        // A failed finish has no result, which is compared as an empty optional, so one line
        // covers both kinds of row.
        EXPECT_EQ(finished.result ? std::optional(finished.result->rawText) : std::nullopt, row.rawText) << row.name;
        if (finished.result) {
            EXPECT_EQ(finished.result->processedText, std::nullopt);
        }
        // The run folder must be gone after failures too, not only after a success.
        EXPECT_EQ(runtimeEntries(stateDirectory()), QStringList()) << row.name;
    }
    // Four rows must give four starts, so no finish retries or skips its run. This is an assertion
    // because `front()` below needs an element.
    ASSERT_EQ(started().size(), rows.size());
    const SandboxedCommand &command = started().front();
    const QString folder = command.workingDirectory;
    // The home folder may itself be reached through a link, so the expected path is made canonical
    // before the comparison.
    EXPECT_EQ(QFileInfo(folder).path(), QDir(stateDirectory()).canonicalPath() + QStringLiteral("/local-runtime"));
    // Parsing the name and writing it back must give the same text, which holds only for an
    // upper-case UUID without braces. Any other name parses to the null UUID or comes back spelled
    // differently.
    EXPECT_EQ(QUuid::fromString(QFileInfo(folder).fileName()).toString(QUuid::WithoutBraces).toUpper(),
              QFileInfo(folder).fileName());
    // The transcript argument has no extension, while the file the scripted recognizer writes ends
    // in `.txt`.
    EXPECT_EQ(command.arguments,
              LocalWhisperSession::arguments(provider().configuration(), folder + QStringLiteral("/input.wav"),
                                             folder + QStringLiteral("/transcript"), QStringLiteral("en")));
    EXPECT_TRUE(work->isIdle());
}

// Installs a bundle with the speech-gate variant and checks both the extra arguments and the
// changed meaning of an empty transcript.
TEST_F(LocalWhisperSessionTest, WithTheSpeechGateEveryRunPassesTheDetectorAndSilenceIsNoSpeech)
{
    const auto bundle = std::make_shared<included_runtime::FixedBundle>();
    bundle->resources = home.filePath(QStringLiteral("share"));
    bundle->variant = QLatin1String(included_runtime::kSpeechGateVariant);
    const included_runtime::Detector detector = included_runtime::installSpeechGate(*bundle->resources);
    // The recognizer has to be the one inside the bundle; the copy that `SetUp()` wrote in the
    // home folder does not belong to it.
    executable = *bundle->resources + QStringLiteral("/Helpers/whisper-cli");
    runtime = {.bundle = bundle,
               .expectedSpeechDetection = {.schemaVersion = 1, .fileName = detector.fileName,
                                           .byteCount = detector.byteCount, .sha256 = detector.sha256}};

    recognizer->text = QStringLiteral("hello");
    EXPECT_EQ(finish(*session(), request()).outcome, kSuccess);
    // The earlier test gets an output failure from a blank transcript. With the gate active, the
    // same kind of blank text means that nobody spoke.
    recognizer->text = QStringLiteral(" \n");
    EXPECT_EQ(finish(*session(), request()).outcome, failure(Case::noSpeech));
    EXPECT_EQ(LocalTranscriptionError(Case::noSpeech).description(),
              QStringLiteral("No speech was detected. Try speaking closer to the microphone."));
    ASSERT_EQ(started().size(), 2u);
    // The gate's option and its model path must be the last two arguments: with 12 arguments,
    // `mid(10)` yields the ones at index 10 and 11.
    for (const SandboxedCommand &command : started())
        EXPECT_EQ(command.arguments.mid(command.arguments.size() - 2),
                  QStringList({QStringLiteral("--speech-gate-model"), QFileInfo(detector.path).canonicalFilePath()}));

    runtime.expectedSpeechDetection = LocalSpeechDetection::Asset::expected();
    EXPECT_EQ(outcomeOf([&] { provider(); }), failure(Case::speechDetection))
        << "the model beside the build is not the one the application expects";
}

TEST_F(LocalWhisperSessionTest, AnAcceptedFinishCannotBeRepeatedButAnotherCapturesRequestSpendsNothing)
{
    recognizer->text = QStringLiteral("hello");
    const std::shared_ptr<RecordingTranscriptionSession> once = session();
    // The refusal has the same case as a repeated finish, but it must not use up the session: the
    // next line finishes it successfully.
    EXPECT_EQ(finish(*once, request(QStringLiteral("another"))).outcome, failure(Case::alreadyFinished));
    EXPECT_EQ(finish(*once, request()).outcome, kSuccess);
    EXPECT_EQ(finish(*once, request()).outcome, failure(Case::alreadyFinished));
    EXPECT_EQ(LocalTranscriptionError(Case::alreadyFinished).description(),
              QStringLiteral("This local recognition session has already finished."));
    // Three finish calls lead to one start; neither refusal reaches the launcher.
    EXPECT_EQ(started().size(), 1u);
}

// Covers a cancel before finish, which must prevent the run, and a cancel during it, which must
// end the child process.
TEST_F(LocalWhisperSessionTest, ACancelEndsFinishAsCancelledAndKillsARunningRecognizer)
{
    const std::shared_ptr<RecordingTranscriptionSession> early = session();
    early->cancel();
    EXPECT_EQ(finish(*early, request()).outcome, kCancelled);
    EXPECT_TRUE(started().empty());

    // The child reports that it is still running, so the finish below stays open until the cancel
    // arrives.
    recognizer->fake.polls = {{.kind = SandboxedChildState::Kind::running}};
    const std::shared_ptr<RecordingTranscriptionSession> running = session();
    SharedTask<RecordingProviderResult> finishing = startFinish(*running, request());
    // Without this wait the cancel could come before the launch, and the test would only repeat
    // the first case.
    ASSERT_TRUE(runUntil([&] { return !started().empty(); }));
    running->cancel();
    EXPECT_EQ(settle(finishing).outcome, kCancelled);
    // The tracker is already idle here, although the killed run's folder may still exist for a
    // moment.
    EXPECT_TRUE(work->isIdle());
    // The finish does not wait for the killed run: its thread kills it and removes its folder.
    EXPECT_TRUE(runUntil([&] {
        return recognizer->fake.record->groupKills >= 1 && runtimeEntries(stateDirectory()).isEmpty();
    }));
}

// The model is checked again at finish, so the one seen when the session was made is not taken for
// granted. The order matters: session first, then the change to the file.
TEST_F(LocalWhisperSessionTest, AModelThatChangedSinceTheSessionWasMadeFailsAtFinish)
{
    recognizer->text = QStringLiteral("hello");
    const std::shared_ptr<RecordingTranscriptionSession> removed = session();
    ASSERT_TRUE(QFile::remove(home.filePath(QStringLiteral("model.bin"))));
    EXPECT_EQ(finish(*removed, request()).outcome, failure(Case::model));

    writeModel(home.filePath(QStringLiteral("model.bin")), kMultilingual);
    const std::shared_ptr<RecordingTranscriptionSession> replaced = session();
    // The path still names a usable model file, but its content differs from the one the session
    // was made with. Existence alone is therefore not enough to pass.
    writeModel(home.filePath(QStringLiteral("model.bin")), kEnglishOnly);
    EXPECT_EQ(finish(*replaced, request()).outcome, failure(Case::model));
    // Both failures come before the launcher is used, so no run is spent on a changed model.
    EXPECT_TRUE(started().empty());
}

// With cleanup on, finish returns the raw text at once and the cleaned text comes later through
// the enhancement callback.
TEST_F(LocalWhisperSessionTest, TheCleanedTextFollowsTheRawTranscriptOnce)
{
    recognizer->text = QStringLiteral("hello world");
    answerOllama(QStringLiteral("Hello, world."));
    const Finished finished = finish(*session(true), request());
    // `processedText` stays empty even with cleanup enabled; finish does not wait for the HTTP
    // answers.
    EXPECT_EQ(finished.result, (RecordingProviderResult{.rawText = QStringLiteral("hello world"), .processedText = std::nullopt}));
    EXPECT_TRUE(enhancements.isEmpty());
    // The pending cleanup keeps the tracker busy, which is what makes waiting for idle below a
    // wait for the cleaned text.
    EXPECT_FALSE(work->isIdle());

    ASSERT_TRUE(runUntil([&] { return work->isIdle(); }));
    // Comparing the whole list proves a single delivery under the right capture ID, as each entry
    // is the ID, a bar and the text.
    EXPECT_EQ(enhancements, QStringList({kCaptureID + QStringLiteral("|Hello, world.")}));
    EXPECT_TRUE(notices.filter(QStringLiteral("Ollama")).isEmpty());
}

TEST_F(LocalWhisperSessionTest, AFailedCleanupIsANoticeAndACancelledOneSaysNothing)
{
    recognizer->text = QStringLiteral("hello world");
    // The details request fails, so cleanup ends there. The transcript is already safe in the
    // result, and finish still succeeds.
    ollama.answer("/api/show", 500, "{}");
    EXPECT_EQ(finish(*session(true), request()).outcome, kSuccess);
    ASSERT_TRUE(runUntil([&] { return work->isIdle(); }));
    EXPECT_EQ(notices.filter(QStringLiteral("Ollama")), QStringList({kCleanupUnavailable}));

    // Both halves use the same list, so the first half's notice must go before the silence of the
    // second can be checked.
    notices.clear();
    answerOllama(QStringLiteral("Hello, world."));
    // Replaces the answer just set for generation, so this cleanup cannot complete and the cancel
    // is what ends it.
    ollama.neverAnswer("/api/generate");
    const std::shared_ptr<RecordingTranscriptionSession> cancelled = session(true);
    EXPECT_EQ(finish(*cancelled, request()).outcome, kSuccess);
    // Requests are counted over the whole test: one failed details request from the first session,
    // then details and generation from the second, makes 3. At that point generation is in flight.
    ASSERT_TRUE(runUntil([&] { return ollama.requests().size() == 3; }));
    // Finish has already succeeded here, yet cancel must still reach the cleanup that follows it.
    cancelled->cancel();
    ASSERT_TRUE(runUntil([&] { return work->isIdle(); }));
    EXPECT_TRUE(enhancements.isEmpty());
    EXPECT_TRUE(notices.filter(QStringLiteral("Ollama")).isEmpty());
}

class LocalWhisperSessionTimingTest : public LocalWhisperSessionTest {
protected:
    // The trace must exist before a session is made, because the session records its own creation
    // as the first event.
    void SetUp() override
    {
        LocalWhisperSessionTest::SetUp();
        // The setting is passed in as a map, so the test does not depend on the environment it
        // runs in.
        timing = LocalTimingDiagnostics::configured({{QStringLiteral("QUORVANTIS_LOCAL_TIMING"), QStringLiteral("1")}},
                                                    [this](const QString &block) {
                                                        const std::lock_guard lock(callbacks);
                                                        blocks << block;
                                                    });
        ASSERT_TRUE(timing);
    }

    // Returns a copy made under the lock, so callers can inspect it while another block may be
    // arriving.
    QStringList written()
    {
        const std::lock_guard lock(callbacks);
        return blocks;
    }

    // The events of the one block written, by name.
    QStringList events()
    {
        EXPECT_TRUE(runUntil([&] { return !written().isEmpty(); }));
        QStringList names;
        // Takes the word after ` stage=`: a line with ` stage=inputEnded ` in it yields
        // `inputEnded`. `value(0)` gives an empty string if the wait above ran out, so the result
        // is then an empty list rather than an invalid access.
        for (const QString &line : written().value(0).split(QLatin1Char('\n')))
            if (line.contains(QStringLiteral(" stage=")))
                names << line.section(QStringLiteral(" stage="), 1).section(QLatin1Char(' '), 0, 0);
        return names;
    }

    QStringList blocks;
};

// Cancelling a session that never started finishing must still write its block, with 1 as the
// number for a cancelled outcome.
TEST_F(LocalWhisperSessionTimingTest, ASessionCancelledAtOnceWritesItsCancellation)
{
    session()->cancel();
    EXPECT_EQ(events(), QStringList({QStringLiteral("sessionCreated"), QStringLiteral("cancelRequested")}));
    EXPECT_TRUE(written().front().contains(QStringLiteral("outcome=1")));
}

TEST_F(LocalWhisperSessionTimingTest, AFinishedRunWritesEveryStageOnce)
{
    recognizer->text = QStringLiteral("hello");
    const std::shared_ptr<RecordingTranscriptionSession> finished = session();
    // This call is what puts `inputEnded` into the trace, ahead of `finishStarted`.
    finished->inputEnded();
    EXPECT_EQ(finish(*finished, request()).outcome, kSuccess);
    // The comparison covers order and repetition as well as presence. This test starts no preview,
    // but `previewJoined` is still recorded, and the cache miss leads on to the final conversion
    // and run.
    EXPECT_EQ(events(),
              QStringList({QStringLiteral("sessionCreated"), QStringLiteral("inputEnded"), QStringLiteral("finishStarted"),
                           QStringLiteral("previewJoined"), QStringLiteral("cacheValidationStarted"),
                           QStringLiteral("cacheMiss"), QStringLiteral("finalConversionStarted"),
                           QStringLiteral("finalConversionFinished"), QStringLiteral("finalSpawnStarted"),
                           QStringLiteral("finalSpawned"), QStringLiteral("finalReaped"),
                           QStringLiteral("finalRecognitionFinished")}));
    EXPECT_TRUE(written().front().contains(QStringLiteral("outcome=0")));
}

TEST_F(LocalWhisperSessionTimingTest, ARetentionThatOwnsTheTraceFlushesItAlone)
{
    recognizer->text = QStringLiteral("hello");
    const std::shared_ptr<RecordingTranscriptionSession> wrapped = session();
    // The trace is reached through a separate interface, so a caller holding only the engine's
    // session type has to ask for it by a cast.
    const auto *reporting = dynamic_cast<const LocalTimingReportingSession *>(wrapped.get());
    ASSERT_NE(reporting, nullptr);
    ASSERT_EQ(reporting->localTiming(), timing);
    // From here on finish and cancel still record or return as usual, but neither may write the
    // block; that is left to an explicit flush.
    timing->delegateCompletionToRetention();
    timing->record(LocalTimingTrace::Stage::retentionStarted, 0);
    timing->record(LocalTimingTrace::Stage::retentionFinished, 0);
    EXPECT_EQ(finish(*wrapped, request()).outcome, kSuccess);
    wrapped->cancel();
    EXPECT_TRUE(written().isEmpty());

    // Writes everything recorded so far, with 2 as the number for a failed outcome.
    timing->flush(LocalTimingTrace::Outcome::failed);
    const QStringList names = events();
    // Events keep the order in which they were recorded, and the retention's were recorded before
    // finish was called.
    EXPECT_LT(names.indexOf(QStringLiteral("retentionFinished")), names.indexOf(QStringLiteral("finishStarted")));
    EXPECT_TRUE(written().front().contains(QStringLiteral("outcome=2")));
    // The block is written once: a second flush adds nothing, even with a different outcome.
    timing->flush(LocalTimingTrace::Outcome::finished);
    EXPECT_EQ(written().size(), 1);
}

} // namespace
