// SPDX-License-Identifier: GPL-3.0-or-later
// The runner with the real sandbox launcher and the recognizer stand-in.
#include <QuorvantisLocalIntegration/process/LocalProcessRunner.h>
#include <QuorvantisPlatform/linux/PosixSpawnSandboxLauncher.h>
#include <tests/QuorvantisLocalIntegration/RunOutcome.h>
#include <tests/support/EventLoop.h>
#include <tests/support/TemporaryHome.h>
#include <tests/support/WhisperStandIn.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <unistd.h>

namespace {

using namespace run_outcome;

// The state letter of /proc/<pid>/stat, or nothing once the process is gone.
std::optional<char> processState(qint64 pid, qint64 *parent = nullptr)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray line = stat.readAll();
    // The command name stands in parentheses and may hold spaces or a ')' itself, so splitting
    // starts after the last one: "42 (a b) S 17 ..." gives "S" and "17" as the first two fields.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    // An empty read splits into a single empty field, so this check also keeps front() below from
    // being called on an empty array.
    if (fields.size() < 2)
        return std::nullopt;
    if (parent != nullptr)
        *parent = fields[1].toLongLong();
    return fields[0].front();
}

// Gone, or a zombie that some reaper other than this process will take.
bool processEnded(qint64 pid)
{
    const std::optional<char> state = processState(pid);
    return !state || *state == 'Z';
}

// Counts this process's own children that have ended but were not waited for. A grandchild that
// has passed to another parent is left out, which is why the tests check it with processEnded()
// instead.
int zombieChildren()
{
    int zombies = 0;
    for (QDirIterator entries(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot); entries.hasNext();) {
        bool number = false;
        // The iterator gives a full path such as /proc/123, of which the last section is the
        // number; for an entry such as /proc/sys the conversion clears `number`.
        const qint64 pid = entries.next().section(QLatin1Char('/'), -1).toLongLong(&number);
        qint64 parent = 0;
        // processState() fills `parent` before it is compared. A process that vanished since the
        // listing gives no state, which never equals 'Z', so it is passed over.
        if (number && processState(pid, &parent) == 'Z' && parent == getpid())
            ++zombies;
    }
    return zombies;
}

class LocalProcessRunnerSandbox : public testing::Test {
protected:
    // The folder of the default tag exists before any test body, so the first test can link to it;
    // request() makes folders with mkpath(), which accepts one already there.
    void SetUp() override { ASSERT_TRUE(QDir(home.path()).mkdir(QStringLiteral("run"))); }

    // A run of the stand-in with `behaviour`; its report goes to <tag>.jsonl in the report folder.
    LocalProcessRunner::Request request(stand_in::Behaviour behaviour, const QString &tag = QStringLiteral("run"),
                                        int inputRate = 16000)
    {
        // Every path is built from the tag, so requests with different tags share neither model,
        // input, report nor output and may run at the same time.
        const QString model = home.filePath(tag + QStringLiteral(".bin"));
        const QString input = home.filePath(tag + QStringLiteral(".wav"));
        behaviour.report = reportPath(tag);
        stand_in::writeModel(model, behaviour);
        stand_in::writeWav(input, 1600, inputRate);
        const QString folder = home.filePath(tag);
        QDir().mkpath(folder);
        // The arguments name the transcript without a suffix while outputFile ends in .txt; the
        // two paths have to stay in step, or the runner looks for a file that the recognizer never
        // writes.
        return {.executable = stand_in::executable(),
                .arguments = stand_in::oneShotArguments(model, input, folder + QStringLiteral("/transcript")),
                .directory = folder,
                .timeout = std::chrono::seconds(20),
                .outputFile = folder + QStringLiteral("/transcript.txt")};
    }

    QString reportPath(const QString &tag = QStringLiteral("run")) const
    {
        return stand_in::reportFolder(home.path()) + u'/' + tag + QStringLiteral(".jsonl");
    }

    QList<QJsonObject> reports(const QString &tag = QStringLiteral("run")) const
    {
        return stand_in::readReports(reportPath(tag));
    }

    // Declared before the launcher, whose initializer calls home.path(); members are constructed
    // in the order of declaration.
    TemporaryHome home;
    PosixSpawnSandboxLauncher launcher{stand_in::launcher(), {stand_in::reportFolder(home.path())}};
};

TEST_F(LocalProcessRunnerSandbox, TheRecognizerSeesOnlyItsFolderFourVariablesAndTheStandardStreams)
{
    // Both variables are set in the test process itself, so the exact comparison of the
    // environment below fails if the child inherits either.
    qputenv("QUORVANTIS_TEST_API_TOKEN", "sk-test-0123456789");
    qputenv("LD_PRELOAD", "");
    ASSERT_TRUE(QFile::link(home.filePath(QStringLiteral("run")), home.filePath(QStringLiteral("linked"))));
    LocalProcessRunner::Request linked = request({.text = QStringLiteral("  hello \n")});
    // Only the directory goes through the link; the arguments and outputFile keep the direct path.
    // The report is then expected to show the resolved folder, not "linked".
    linked.directory = home.filePath(QStringLiteral("linked"));
    LocalProcessRunner runner(launcher);
    EXPECT_EQ(outcomeOf([&] { runner.run(linked); }), kSuccess);
    // Unset before the assertions below, since a failing ASSERT leaves the test at once and later
    // tests would inherit the variables.
    qunsetenv("QUORVANTIS_TEST_API_TOKEN");
    qunsetenv("LD_PRELOAD");

    // canonicalPath() also resolves links in the path of the home itself, so the comparison does
    // not depend on where the temporary folder lies.
    const QString folder = QDir(home.filePath(QStringLiteral("run"))).canonicalPath();
    ASSERT_EQ(reports().size(), 1);
    const QJsonObject report = reports().front();
    EXPECT_EQ(report.value(QStringLiteral("environment")).toVariant().toStringList(),
              QStringList({QStringLiteral("PATH=/usr/bin:/bin:/usr/sbin:/sbin"), QStringLiteral("HOME=") + folder,
                           QStringLiteral("TMPDIR=") + folder, QStringLiteral("LANG=en_US.UTF-8")}));
    EXPECT_EQ(report.value(QStringLiteral("workingDirectory")).toString(), folder);
    EXPECT_EQ(report.value(QStringLiteral("descriptors")).toArray(), QJsonArray({0, 1, 2}));
    // The recognizer leads a process group of its own, so a signal to the group reaches its
    // descendants without touching the test process.
    EXPECT_EQ(report.value(QStringLiteral("processGroup")), report.value(QStringLiteral("processId")));
    EXPECT_EQ(report.value(QStringLiteral("arguments")).toVariant().toStringList(), linked.arguments);
    EXPECT_EQ(report.value(QStringLiteral("input")).toObject(),
              QJsonObject({{QStringLiteral("rate"), 16000}, {QStringLiteral("channels"), 1}, {QStringLiteral("frames"), 1600}}));
    EXPECT_EQ(LocalProcessRunner::readTranscript(linked.outputFile, LocalTranscriptionError(Case::output)),
              QStringLiteral("hello"));
}

struct EndCase {
    const char *name;
    // GoogleTest finds this by argument-dependent lookup and prints the row's name in a failure
    // instead of its raw bytes.
    friend void PrintTo(const EndCase &row, std::ostream *out) { *out << row.name; }
    QString launcher; // empty: the real one
    stand_in::Behaviour behaviour;
    bool programExecutable;
    Outcome outcome;
    bool ran; // whether the stand-in ran
    QStringList extraArguments{};
    int inputRate = 16000;
    // Checked only in rows where `ran` is false.
    bool outputMade = true; // whether the launcher came as far as making the output
};

// Two rows stand on either side of the output limit: 1048576 bytes, 1024 * 1024, still succeed and
// one byte more fails. A death by signal is expected as 128 plus its number, so signal 9 gives
// 137.
const EndCase kEndCases[] = {
    {"noLauncher", QStringLiteral("/nonexistent/quorvantis-sandbox-launcher"), {}, true, failure(Case::sandbox), false,
     {}, 16000, false},
    {"failingSetUp", QStringLiteral("failing-set-up"), {}, true, failure(Case::sandbox), false, {}, 16000, false},
    // A kernel that refuses both a user namespace and Landlock.
    {"filterAlone", QStringLiteral("no-namespaces-no-landlock"), {.text = QStringLiteral("hello")}, true,
     failure(LocalTranscriptionError::sandboxWallsMissing()), false},
    // A kernel that lets the user make a user namespace but refuses its id maps, and offers no Landlock.
    {"idMapsRefusedWithoutLandlock", QStringLiteral("id-maps-refused-no-landlock"), {.text = QStringLiteral("hello")},
     true, failure(LocalTranscriptionError::sandboxWallsMissing()), false},
    {"programNotExecutable", {}, {}, false, failure(Case::executable), false},
    {"exitThree", {}, {.exitCode = 3}, true, failure(LocalTranscriptionError::failed(3)), true},
    {"killsItselfWithSignalNine", {}, {.killSignal = 9}, true, failure(LocalTranscriptionError::failed(137)), true},
    {"outputOneByteOverTheLimit", {}, {.outputBytes = 1048577}, true, failure(Case::output), true},
    {"outputAtTheLimit", {}, {.outputBytes = 1048576}, true, kSuccess, true},
    // The stand-in refuses what a real recognizer would.
    {"unknownOption", {}, {}, true, failure(LocalTranscriptionError::failed(2)), false, {QStringLiteral("--print-colors")}},
    {"inputNotAt16kHz", {}, {}, true, failure(LocalTranscriptionError::failed(4)), false, {}, 24000},
};

class RunEnd : public LocalProcessRunnerSandbox, public testing::WithParamInterface<EndCase> {};

TEST_P(RunEnd, IsDecidedByTheLauncherAndTheRecognizer)
{
    const EndCase &row = GetParam();
    LocalProcessRunner::Request run = request(row.behaviour, QStringLiteral("run"), row.inputRate);
    run.arguments += row.extraArguments;
    if (!row.programExecutable) {
        run.executable = home.filePath(QStringLiteral("not-executable"));
        QFile(stand_in::executable()).copy(run.executable);
        QFile::setPermissions(run.executable, QFile::ReadOwner | QFile::WriteOwner);
    }
    // The row's launcher takes three forms: empty for the real one, an absolute path used as it
    // stands, and a bare name such as "failing-set-up" that testLauncher() turns into a path.
    const QString launcherPath = row.launcher.isEmpty() ? stand_in::launcher()
        : row.launcher.startsWith(QLatin1Char('/'))     ? row.launcher
                                                         : stand_in::testLauncher(row.launcher);
    PosixSpawnSandboxLauncher chosen(launcherPath, {stand_in::reportFolder(home.path())});
    LocalProcessRunner runner(chosen);
    EXPECT_EQ(outcomeOf([&] { runner.run(run); }), row.outcome);
    EXPECT_EQ(reports().size(), row.ran ? 1 : 0);
    // Where the launcher came as far as making the output, it stays empty.
    if (!row.ran) {
        EXPECT_EQ(QFileInfo::exists(run.outputFile), row.outputMade);
        // QFileInfo gives size 0 for a file that does not exist too, so this holds whichever way
        // outputMade is set.
        EXPECT_EQ(QFileInfo(run.outputFile).size(), 0);
    }
}

// The row names become part of the test names, so they have to be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(LocalProcessRunner, RunEnd, testing::ValuesIn(kEndCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(LocalProcessRunnerSandbox, ANonExecutableLauncherOrACancelStartsNothing)
{
    const QString copy = home.filePath(QStringLiteral("launcher"));
    QFile(stand_in::launcher()).copy(copy);
    QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);
    // A launcher that cannot be executed counts as a sandbox failure, unlike a recognizer that
    // cannot, which ends as Case::executable in the table above.
    PosixSpawnSandboxLauncher notExecutable(copy);
    LocalProcessRunner refused(notExecutable);
    EXPECT_EQ(outcomeOf([&] { refused.run(request({})); }), failure(Case::sandbox));

    LocalProcessRunner cancelled(launcher);
    // The cancel comes before the run, so the runner has to remember it and end the later run as
    // cancelled.
    cancelled.cancel();
    EXPECT_EQ(outcomeOf([&] { cancelled.run(request({})); }), kCancelled);
    // Both requests use the default tag and so the same report path; one check covers both
    // runners.
    EXPECT_TRUE(reports().isEmpty());
}

// Starts a stand-in that sleeps forever with a grandchild in its group; returns the grandchild.
qint64 startSleeper(LocalProcessRunner &runner, const LocalProcessRunner::Request &run, QFuture<void> &running,
                    const std::function<QList<QJsonObject>()> &reports)
{
    running = runner.runInBackground(run);
    EXPECT_TRUE(runUntil([&] { return !reports().isEmpty(); }, std::chrono::seconds(10)));
    return reports().isEmpty() ? 0 : reports().front().value(QStringLiteral("grandchild")).toInteger();
}

TEST_F(LocalProcessRunnerSandbox, ACancelWhileRunningKillsTheWholeGroup)
{
    LocalProcessRunner runner(launcher);
    QFuture<void> running;
    const qint64 grandchild =
        startSleeper(runner, request({.sleepForever = true, .grandchild = true}), running, [this] { return reports(); });
    ASSERT_GT(grandchild, 0);
    runner.cancel();
    EXPECT_TRUE(runUntil([&] { return running.isFinished(); }));
    // waitForFinished() rethrows what the background run threw, and outcomeOf() turns that into an
    // outcome. The bounded wait above reports a hanging run first.
    EXPECT_EQ(outcomeOf([&] { running.waitForFinished(); }), kCancelled);
    // Polled, because the orphaned grandchild is reaped by another process at a moment this test
    // does not control.
    EXPECT_TRUE(runUntil([&] { return processEnded(grandchild); }));
    EXPECT_EQ(zombieChildren(), 0);
}

TEST_F(LocalProcessRunnerSandbox, ATimeOutEndsTheRunAfterAPollOrTwo)
{
    LocalProcessRunner runner(launcher);
    LocalProcessRunner::Request run = request({.sleepForever = true, .grandchild = true});
    // Replaces the 20 seconds set by request().
    run.timeout = std::chrono::milliseconds(300);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(outcomeOf([&] { runner.run(run); }), failure(Case::timeout));
    const auto elapsed = std::chrono::steady_clock::now() - started;
    EXPECT_GE(elapsed, std::chrono::milliseconds(300));
    // A poll or two past the time-out, with room for a loaded machine.
    EXPECT_LT(elapsed, std::chrono::milliseconds(800));
    ASSERT_EQ(reports().size(), 1);
    const qint64 grandchild = reports().front().value(QStringLiteral("grandchild")).toInteger();
    ASSERT_GT(grandchild, 0);
    EXPECT_TRUE(runUntil([&] { return processEnded(grandchild); }));
}

TEST_F(LocalProcessRunnerSandbox, ParallelRunsEachSeeOnlyTheirOwnArguments)
{
    constexpr int kRuns = 8;
    // Held by pointer, so that growing the vector does not move a runner whose background run has
    // already begun.
    std::vector<std::unique_ptr<LocalProcessRunner>> runners;
    std::vector<LocalProcessRunner::Request> requests;
    QList<QFuture<void>> running;
    for (int index = 0; index < kRuns; ++index) {
        const QString tag = QStringLiteral("run-%1").arg(index);
        // The tag is also the text to transcribe: run 3 has to give back "run-3", so a mix-up
        // between outputs shows as a wrong transcript.
        requests.push_back(request({.text = tag}, tag));
        runners.push_back(std::make_unique<LocalProcessRunner>(launcher));
        running.append(runners.back()->runInBackground(requests.back()));
    }
    EXPECT_TRUE(runUntil([&] { return std::all_of(running.begin(), running.end(), [](const QFuture<void> &future) {
                                   return future.isFinished();
                               }); },
                         std::chrono::seconds(20)));
    for (int index = 0; index < kRuns; ++index) {
        const QString tag = QStringLiteral("run-%1").arg(index);
        EXPECT_EQ(outcomeOf([&] { running[index].waitForFinished(); }), kSuccess) << index;
        const QList<QJsonObject> own = reports(tag);
        ASSERT_EQ(own.size(), 1) << index;
        EXPECT_EQ(own.front().value(QStringLiteral("arguments")).toVariant().toStringList(), requests[index].arguments);
        EXPECT_EQ(LocalProcessRunner::readTranscript(requests[index].outputFile, LocalTranscriptionError(Case::output)), tag);
    }
    // Checked after all the runs have finished, since a child still waiting to be reaped by its
    // runner would count here.
    EXPECT_EQ(zombieChildren(), 0);
}

} // namespace
