// SPDX-License-Identifier: GPL-3.0-or-later
// The runner's decisions, on a fake launcher whose children end at once. Runs of the real
// launcher and recognizer stand-in are in integration/.
#include <QuorvantisLocalIntegration/process/LocalProcessRunner.h>

#include <QuorvantisFoundation/SecureFiles.h>

#include <tests/QuorvantisLocalIntegration/RunOutcome.h>
#include <tests/support/FakeSandboxedProcessLauncher.h>
#include <tests/support/TemporaryHome.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

using namespace run_outcome;
using Kind = SandboxedChildState::Kind;
using Stage = LocalTimingTrace::Stage;

// Keeps only the order of the stages and ignores the number passed with each. Appending takes no
// lock, so read `stages` after the run has returned.
class RecordingTrace final : public LocalTimingTrace {
public:
    std::vector<Stage> stages;
    void record(Stage stage, quint64) override { stages.push_back(stage); }
    void flush(Outcome) override {}
    void delegateCompletionToRetention() override {}
    void flushUnlessRetentionOwnsCompletion(Outcome) override {}
};

// Each test gets its own home, launcher and runner, so scripted polls, kill counts and a cancel do
// not carry over to another test.
class LocalProcessRunnerTest : public testing::Test {
protected:
    // Builds a complete request on each call, so a test can change one field of its copy. The
    // timeout of a minute is long enough that runs in these tests end for another reason unless
    // they shorten it.
    LocalProcessRunner::Request request()
    {
        return {.executable = QStringLiteral("/opt/whisper/whisper-cli"),
                .arguments = {QStringLiteral("--model"), QStringLiteral("model.bin")},
                .directory = home.path(),
                .timeout = std::chrono::seconds(60),
                .outputFile = home.filePath(QStringLiteral("transcript.txt"))};
    }

    // Turns the way the run ends into a value, so success, failure and cancellation can be
    // compared with one EXPECT_EQ.
    Outcome run(LocalProcessRunner &runner, const LocalProcessRunner::Request &request)
    {
        return outcomeOf([&] { runner.run(request); });
    }

    Outcome run() { return run(runner, request()); }

    TemporaryHome home;
    FakeSandboxedProcessLauncher launcher;
    // Must stay below the launcher: members are built in order of declaration, and the runner is
    // constructed from it.
    LocalProcessRunner runner{launcher};
};

// One way for a child to end, and what the runner must make of it.
struct EndCase {
    const char *name;
    // GoogleTest finds this by argument-dependent lookup and prints the row's name in a failure
    // instead of its raw bytes.
    friend void PrintTo(const EndCase &row, std::ostream *out) { *out << row.name; }
    // The states the fake launcher reports for the child. A list holding only `running` leaves it
    // to the runner to end the run.
    std::vector<SandboxedChildState> polls;
    Outcome outcome;
};

// An exit code reaches the error unchanged: 3 gives failed(3), and 137, which is 128 + 9, gives
// failed(137). A failed wait has no exit code and is reported as -1. A sandbox that refuses is
// told apart from one that could not be set up.
const EndCase kEndCases[] = {
    {"exitZero", {{.kind = Kind::running}, {.kind = Kind::exited, .exitCode = 0}}, kSuccess},
    {"exitThree", {{.kind = Kind::exited, .exitCode = 3}}, failure(LocalTranscriptionError::failed(3))},
    {"killedBySignalNine", {{.kind = Kind::exited, .exitCode = 137}}, failure(LocalTranscriptionError::failed(137))},
    {"sandboxSetUpFailed", {{.kind = Kind::sandboxFailed}}, failure(Case::sandbox)},
    {"sandboxWallsRefused", {{.kind = Kind::sandboxRefused}}, failure(LocalTranscriptionError::sandboxWallsMissing())},
    {"programNotExecuted", {{.kind = Kind::programFailed}}, failure(Case::executable)},
    {"waitFailed", {{.kind = Kind::running}, {.kind = Kind::waitFailed}}, failure(LocalTranscriptionError::failed(-1))},
};

// Uses WithParamInterface because the fixture already derives from testing::Test; TestWithParam
// would bring in a second copy of that base.
class ChildEnd : public LocalProcessRunnerTest, public testing::WithParamInterface<EndCase> {};

TEST_P(ChildEnd, DecidesTheRun)
{
    launcher.polls = GetParam().polls;
    EXPECT_EQ(run(), GetParam().outcome);
    // A child that ended by itself leaves nothing to kill, whichever way it ended.
    EXPECT_EQ(launcher.record->groupKills, 0);
}

// The row names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(LocalProcessRunner, ChildEnd, testing::ValuesIn(kEndCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The same runner goes through all four attempts, so a failed start must leave it usable. The
// cancel comes last and must not be mixed with a start failure.
TEST_F(LocalProcessRunnerTest, NothingStartsWithoutTheLauncherOrAfterACancel)
{
    launcher.available = false;
    EXPECT_EQ(run(), failure(Case::sandbox));
    launcher.available = true;
    launcher.startFailure = SandboxedStart::Failure::sandbox;
    EXPECT_EQ(run(), failure(Case::sandbox));
    launcher.startFailure = SandboxedStart::Failure::program;
    EXPECT_EQ(run(), failure(Case::executable));
    // Cleared so that the cancel alone can explain the next outcome.
    launcher.startFailure = SandboxedStart::Failure::none;
    // The cancel comes before the run, so the runner has to remember it and refuse to start.
    runner.cancel();
    EXPECT_EQ(run(), kCancelled);
    EXPECT_TRUE(launcher.record->started.empty());
}

// The file is put in place beforehand, as if the recognizer had written it. The child stays
// `running`, so only the size check can end the first run this early.
TEST_F(LocalProcessRunnerTest, OutputAboveTheLimitKillsTheGroup)
{
    QFile output(request().outputFile);
    ASSERT_TRUE(output.open(QIODevice::WriteOnly));
    ASSERT_TRUE(output.resize(LocalProcessRunner::kOutputLimitBytes + 1));
    launcher.polls = {{.kind = Kind::running}};
    EXPECT_EQ(run(), failure(Case::output));
    EXPECT_EQ(launcher.record->groupKills, 1);

    // A file of exactly the limit is still allowed; one byte more was refused above.
    ASSERT_TRUE(output.resize(LocalProcessRunner::kOutputLimitBytes));
    launcher.polls = {{.kind = Kind::running}, {.kind = Kind::exited, .exitCode = 0}};
    EXPECT_EQ(run(), kSuccess);
}

// With a timeout of zero the deadline has passed as soon as it is checked, so the test does not
// wait. The child never ends by itself, which makes the kill necessary.
TEST_F(LocalProcessRunnerTest, ATimeOutKillsTheGroup)
{
    launcher.polls = {{.kind = Kind::running}};
    LocalProcessRunner::Request timedOut = request();
    timedOut.timeout = std::chrono::seconds(0);
    EXPECT_EQ(run(runner, timedOut), failure(Case::timeout));
    EXPECT_EQ(launcher.record->groupKills, 1);
}

TEST_F(LocalProcessRunnerTest, ACancelFromAnotherThreadEndsARunningRun)
{
    launcher.polls = {{.kind = Kind::running}};
    // The request is built on this thread before the run is handed over, so the background thread
    // does not touch the fixture's home to make it.
    QFuture<void> running = runner.runInBackground(request());
    runner.cancel();
    // waitForFinished() rethrows what the background run threw, which is how the cancel gets here.
    // It also has to come before the launcher's record is read, as the run may still be writing to
    // it.
    EXPECT_EQ(outcomeOf([&] { running.waitForFinished(); }), kCancelled);
    // Whether the cancel came before the spawn or after it, no child is left running. A cancel
    // after the spawn kills the group, and the run kills it again before it reaps the child when
    // it sees the cancel first.
    EXPECT_GE(launcher.record->groupKills, int(launcher.record->started.size()));
}

// The recognizer must see the real folder, not the link it was requested through. The environment
// is compared as a whole list, so an extra variable or another order fails too.
TEST_F(LocalProcessRunnerTest, StartsTheRecognizerWithFourVariablesInItsResolvedFolder)
{
    ASSERT_TRUE(QDir(home.path()).mkdir(QStringLiteral("real")));
    ASSERT_TRUE(QFile::link(home.filePath(QStringLiteral("real")), home.filePath(QStringLiteral("link"))));
    LocalProcessRunner::Request linked = request();
    linked.directory = home.filePath(QStringLiteral("link"));
    EXPECT_EQ(run(runner, linked), kSuccess);

    // Canonical as well, because the temporary home may itself lie behind a link.
    const QString folder = QDir(home.filePath(QStringLiteral("real"))).canonicalPath();
    // An ASSERT, because front() on an empty list would be undefined.
    ASSERT_EQ(launcher.record->started.size(), 1U);
    const SandboxedCommand &command = launcher.record->started.front();
    EXPECT_EQ(command.program, linked.executable);
    EXPECT_EQ(command.arguments, linked.arguments);
    EXPECT_EQ(command.workingDirectory, folder);
    EXPECT_EQ(command.environment, QStringList({QStringLiteral("PATH=/usr/bin:/bin:/usr/sbin:/sbin"),
                                                QStringLiteral("HOME=") + folder, QStringLiteral("TMPDIR=") + folder,
                                                QStringLiteral("LANG=en_US.UTF-8")}));
}

// Both runs share one trace, so the list also shows that the stages of a final run and a preview
// do not mix. The second child exits with 1, and its reaping is recorded all the same.
TEST_F(LocalProcessRunnerTest, RecordsTheSpawnStagesOfItsKindOfRun)
{
    const auto trace = std::make_shared<RecordingTrace>();
    LocalProcessRunner::Request traced = request();
    traced.timing = trace;
    EXPECT_EQ(run(runner, traced), kSuccess);
    traced.preview = true;
    launcher.polls = {{.kind = Kind::exited, .exitCode = 1}};
    EXPECT_EQ(run(runner, traced), failure(LocalTranscriptionError::failed(1)));
    EXPECT_EQ(trace->stages, (std::vector<Stage>{Stage::finalSpawnStarted, Stage::finalSpawned, Stage::finalReaped,
                                                 Stage::previewSpawnStarted, Stage::previewSpawned,
                                                 Stage::previewReaped}));
}

// A transcript file's content, how reading it must end and, on success, the text it must give.
struct TranscriptCase {
    const char *name;
    friend void PrintTo(const TranscriptCase &row, std::ostream *out) { *out << row.name; }
    // Rows written as string literals end at the first NUL byte. A hex escape also takes in every
    // hex digit after it, so a letter from a to f right behind one needs a split literal.
    QByteArray bytes;
    Outcome outcome;
    QString text = QStringLiteral("hello"); // on success
};

// The caller chooses the error for a transcript without text. It must stay above the table, whose
// rows use it while they are being initialized.
const LocalTranscriptionError kEmpty(Case::noSpeech);
// Stands for one bad byte, not one bad character: E4 B8 followed by "hao" gives two of these and
// then "hao".
const QChar kReplaced = QChar::ReplacementCharacter;

// Bytes that are not UTF-8 each become U+FFFD, and nothing valid around them is lost: not the
// character right after a cut one, nor a whole one after a lone lead byte.
const TranscriptCase kTranscriptCases[] = {
    {"trimmed", "  hello \n", kSuccess},
    {"validTextUntouched", "caf\xc3\xa9 \xe4\xb8\xad\xe6\x96\x87 \xf0\x9f\x98\x80", kSuccess,
     QStringLiteral("caf\u00e9 \u4e2d\u6587 ") + QString::fromUcs4(U"\U0001F600")},
    {"empty", "", failure(kEmpty)},
    {"onlyWhiteSpace", " \n\t", failure(kEmpty)},
    {"overTheLimit", QByteArray(LocalProcessRunner::kOutputLimitBytes + 1, 'a'), failure(Case::output)},
    {"strayC1", "hel\xc1lo world", kSuccess, QStringLiteral("hel") + kReplaced + QStringLiteral("lo world")},
    {"invalidBytes", "hel\xff\xfelo", kSuccess, QStringLiteral("hel") + kReplaced + kReplaced + QStringLiteral("lo")},
    {"cutSequenceAtTheEnd", "hello \xe4\xb8", kSuccess, QStringLiteral("hello ") + kReplaced + kReplaced},
    {"cutCharacterBeforeAWholeOne", "\xe4\xb8\xe4\xb8\xad\xe6\x96\x87", kSuccess,
     QString(kReplaced) + kReplaced + QStringLiteral("\u4e2d\u6587")},
    {"cutCharacterBeforeAscii", "ni \xe4\xb8hao", kSuccess, QStringLiteral("ni ") + kReplaced + kReplaced + QStringLiteral("hao")},
    {"overlongSlash", "a\xc0\xafz", kSuccess, QStringLiteral("a") + kReplaced + kReplaced + QStringLiteral("z")},
    {"overlongThreeBytes", "a\xe0\x80\xafz", kSuccess, QStringLiteral("a") + QString(3, kReplaced) + QStringLiteral("z")},
    {"encodedSurrogates", "a\xed\xa0\x80\xed\xb0\x80z", kSuccess, QStringLiteral("a") + QString(6, kReplaced) + QStringLiteral("z")},
    {"beyondUnicode", "a\xf4\x90\x80\x80z", kSuccess, QStringLiteral("a") + QString(4, kReplaced) + QStringLiteral("z")},
    {"loneContinuationBytes", "a\x80\xbfz", kSuccess, QStringLiteral("a") + kReplaced + kReplaced + QStringLiteral("z")},
};

// Serves both TEST_P and TEST_F tests. The TEST_F ones have no parameter and must not call
// GetParam().
class ReadTranscript : public testing::TestWithParam<TranscriptCase> {
protected:
    Outcome read(const QString &path, const QString &expected = QStringLiteral("hello"))
    {
        // When readTranscript throws, the comparison is not reached, so `expected` matters only on
        // success. A wrong text fails here, while the returned outcome still says success.
        return outcomeOf([&] { EXPECT_EQ(LocalProcessRunner::readTranscript(path, kEmpty), expected); });
    }
    TemporaryHome home;
};

TEST_P(ReadTranscript, KeepsEveryValidCharacterOrRefuses)
{
    QFile file(home.filePath(QStringLiteral("transcript.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(GetParam().bytes);
    // Closing writes out what QFile has buffered; without it the reader could find the file empty.
    file.close();
    EXPECT_EQ(read(file.fileName(), GetParam().text), GetParam().outcome);
}

INSTANTIATE_TEST_SUITE_P(LocalProcessRunner, ReadTranscript, testing::ValuesIn(kTranscriptCases),
                         [](const auto &info) { return std::string(info.param.name); });

// A file that ends before the size it had when it was opened, as one cut short while it is read:
// a sysfs attribute is a regular file whose size is a whole page and whose text is far shorter.
TEST_F(ReadTranscript, RefusesAFileShorterThanItsSize)
{
    const QString shorter = QStringLiteral("/sys/devices/system/cpu/possible");
    const QFileInfo info(shorter);
    // Runs only where the file really is shorter than its stated size: 4,096 against 4 bytes read
    // goes on, while equal numbers skip the test.
    if (!info.isFile() || info.size() <= readCapped(shorter, info.size()).size())
        GTEST_SKIP() << "needs sysfs, whose attributes hold less than their size";
    // The text that could be read is not returned, since a transcript cut short must not pass for
    // a whole one.
    EXPECT_EQ(read(shorter), failure(Case::output));
}

// The link points to a readable file with valid text, so only its being a link can cause the
// refusal. A missing file is an output error too, not an empty transcript.
TEST_F(ReadTranscript, RefusesALinkAFolderAndAMissingFile)
{
    QFile file(home.filePath(QStringLiteral("real.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("hello");
    file.close();
    ASSERT_TRUE(QFile::link(file.fileName(), home.filePath(QStringLiteral("link.txt"))));
    for (const QString &path : {home.filePath(QStringLiteral("link.txt")), home.path(), home.filePath(QStringLiteral("missing"))})
        EXPECT_EQ(read(path), failure(Case::output)) << path.toStdString();
}

} // namespace
