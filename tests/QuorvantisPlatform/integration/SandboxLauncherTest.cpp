// SPDX-License-Identifier: GPL-3.0-or-later
// The sandbox launcher against the real kernel, with the recognizer stand-in as the program.
#include <QuorvantisPlatform/linux/PosixSpawnSandboxLauncher.h>
#include <QuorvantisPlatform/linux/SandboxLauncherCommandLine.h>
#include <tests/support/EventLoop.h>
#include <tests/support/LoopbackListener.h>
#include <tests/support/SandboxKernel.h>
#include <tests/support/TemporaryHome.h>
#include <tests/support/WhisperStandIn.h>

#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>

namespace {

class SandboxLauncher : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(runFolder()));
        ASSERT_TRUE(QDir().mkpath(reportFolder()));
    }

    QString runFolder() const { return home.filePath(QStringLiteral("run")); }
    // The one folder besides its run folder that the stand-in may write to.
    QString reportFolder() const { return home.filePath(QStringLiteral("reports")); }

    // Runs the stand-in with `behaviour` to its end under the launcher at `launcherPath`.
    SandboxedChildState run(const QString &launcherPath, stand_in::Behaviour behaviour,
                            const QString &program = stand_in::executable())
    {
        const QString model = home.filePath(QStringLiteral("model.bin"));
        const QString input = home.filePath(QStringLiteral("input.wav"));
        // Replaces any report path the caller gave, as the report has to lie where the sandboxed
        // program may write.
        behaviour.report = reportPath();
        stand_in::writeModel(model, behaviour);
        stand_in::writeWav(input, 1600);
        PosixSpawnSandboxLauncher launcher(launcherPath, QStringList{reportFolder()} + moreWritableFolders);
        SandboxedStart start = launcher.start(
            {.program = program,
             .arguments = stand_in::oneShotArguments(model, input, runFolder() + QStringLiteral("/transcript")),
             .workingDirectory = runFolder(),
             .environment = {QStringLiteral("PATH=/usr/bin:/bin")}});
        EXPECT_EQ(start.failure, SandboxedStart::Failure::none);
        // An ASSERT cannot be used in a function that returns a value, so a failed start is
        // recorded above and ends here with a default state.
        if (!start.child)
            return {};
        SandboxedChildState state;
        // Each pass keeps the latest state, so the first one that is not "running" is the one
        // returned.
        const bool ended = runUntil([&] { return (state = start.child->poll()).kind != SandboxedChildState::Kind::running; },
                                    std::chrono::seconds(10));
        // A program that hangs past the ten seconds is killed with its group, so that it does not
        // outlive the test.
        if (!ended)
            start.child->killGroup();
        EXPECT_TRUE(ended);
        return state;
    }

    QString reportPath() const { return reportFolder() + QStringLiteral("/report.jsonl"); }

    // Takes the last report in the file. Without one the result is an empty object, and the tests
    // read its fields with fallback values that fail their checks.
    QJsonObject probeResults() const
    {
        const QList<QJsonObject> reports = stand_in::readReports(reportPath());
        return reports.isEmpty() ? QJsonObject() : reports.last().value(QStringLiteral("probe")).toObject();
    }

    TemporaryHome home;
    // Writable folders given besides the run folder and the report folder.
    QStringList moreWritableFolders;
};

TEST_F(SandboxLauncher, RefusesEverySocketAndReachesNoListener)
{
    // The second launcher has the filter and no other wall, so the same refusals there show that
    // the filter alone is enough for them.
    for (const QString &launcher : {stand_in::launcher(), stand_in::testLauncher(QStringLiteral("filter-only"))}) {
        SCOPED_TRACE(launcher.toStdString());
        Listener tcp = Listener::tcp();
        Listener unix = Listener::unix(home.filePath(QStringLiteral("listener")));
        // Removes the report of the round before, so that a run that wrote none cannot pass on old
        // results.
        QFile::remove(reportPath());
        const SandboxedChildState state = run(
            launcher, {.probe = QJsonObject{{QStringLiteral("tcpPort"), tcp.port},
                                            {QStringLiteral("unixSocket"), home.filePath(QStringLiteral("listener"))}}});
        EXPECT_EQ(state, (SandboxedChildState{.kind = SandboxedChildState::Kind::exited, .exitCode = 0}));
        const QJsonObject probe = probeResults();
        // A missing entry reads as -1, which is neither success (0) nor EPERM.
        for (const char *attempt : {"inet", "inet6", "unix", "socketpair", "ioUring", "tcpConnect", "unixConnect"})
            EXPECT_EQ(probe.value(QLatin1String(attempt)).toInt(-1), EPERM) << attempt;
        EXPECT_FALSE(tcp.wasReached());
        EXPECT_FALSE(unix.wasReached());
        // The socket's file can stay behind after the listener closes, and binding to a path that
        // exists fails in the next round.
        QFile::remove(home.filePath(QStringLiteral("listener")));
    }
}

// Why the filter is there even inside a network namespace: a file-system socket stays reachable.
TEST_F(SandboxLauncher, NamespacesAloneStopLoopbackButNotFileSystemSockets)
{
    if (!sandbox_kernel::userNamespacesAllowed())
        GTEST_SKIP() << "the kernel refuses this user a user namespace";
    Listener tcp = Listener::tcp();
    Listener unix = Listener::unix(home.filePath(QStringLiteral("listener")));
    const SandboxedChildState state = run(
        stand_in::testLauncher(QStringLiteral("namespaces-only")),
        {.probe = QJsonObject{{QStringLiteral("tcpPort"), tcp.port},
                              {QStringLiteral("unixSocket"), home.filePath(QStringLiteral("listener"))}}});
    EXPECT_EQ(state.kind, SandboxedChildState::Kind::exited);
    const QJsonObject probe = probeResults();
    // Without the filter a socket can be made. It is the connection that fails, since the
    // program's network namespace has a loopback of its own.
    EXPECT_EQ(probe.value(QStringLiteral("inet")).toInt(-1), 0);
    // The fallback is 0 here because any error will do: a missing entry then fails just as a
    // successful connection would.
    EXPECT_NE(probe.value(QStringLiteral("tcpConnect")).toInt(0), 0);
    EXPECT_EQ(probe.value(QStringLiteral("unixConnect")).toInt(-1), 0);
    EXPECT_FALSE(tcp.wasReached());
    EXPECT_TRUE(unix.wasReached());
}

TEST_F(SandboxLauncher, SetUpAndExecFailuresAreTheLaunchersNotTheProgramsExitCodes)
{
    // Three kinds of failure are kept apart: the set-up went wrong, the launcher would not run the
    // program behind the walls it had, or the sandbox stood and the program could not be executed.
    EXPECT_EQ(run(stand_in::testLauncher(QStringLiteral("failing-set-up")), {}).kind,
              SandboxedChildState::Kind::sandboxFailed);
    EXPECT_EQ(run(stand_in::testLauncher(QStringLiteral("no-namespaces-no-landlock")), {}).kind,
              SandboxedChildState::Kind::sandboxRefused);
    const QString notExecutable = home.filePath(QStringLiteral("not-executable"));
    QFile(stand_in::executable()).copy(notExecutable);
    // The copy is a valid program without an execute permission, so the launcher gets as far as
    // executing it and fails there.
    QFile::setPermissions(notExecutable, QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_EQ(run(stand_in::launcher(), {}, notExecutable).kind, SandboxedChildState::Kind::programFailed);
    // A program that exits with the launcher's own status is still the program's exit.
    EXPECT_EQ(run(stand_in::launcher(), {.exitCode = 127}),
              (SandboxedChildState{.kind = SandboxedChildState::Kind::exited, .exitCode = 127}));
}

// The run folder and the report folder take two places, so the loop adds kMostWritableFolders - 2
// more. The first run just fits, and one more folder is refused instead of being left out
// unnoticed.
TEST_F(SandboxLauncher, TakesAsManyWritableFoldersAsItHasRoomForAndNoMore)
{
    // With the run folder and the report folder, as many as the launcher takes.
    for (int folder = 2; folder < sandbox_command_line::kMostWritableFolders; ++folder)
        moreWritableFolders.append(home.filePath(QStringLiteral("folder%1").arg(folder)));
    for (const QString &folder : std::as_const(moreWritableFolders))
        ASSERT_TRUE(QDir().mkpath(folder));
    EXPECT_EQ(run(stand_in::launcher(), {}), (SandboxedChildState{.kind = SandboxedChildState::Kind::exited}));
    // This folder is already writable, yet it goes over the limit: folders are counted, not
    // compared.
    moreWritableFolders.append(runFolder());
    EXPECT_EQ(run(stand_in::launcher(), {}).kind, SandboxedChildState::Kind::sandboxFailed);
}

TEST_F(SandboxLauncher, OnlyAnExecutableLauncherIsAvailable)
{
    const QString notExecutable = home.filePath(QStringLiteral("launcher"));
    QFile(stand_in::launcher()).copy(notExecutable);
    QFile::setPermissions(notExecutable, QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_TRUE(PosixSpawnSandboxLauncher(stand_in::launcher()).isAvailable());
    EXPECT_FALSE(PosixSpawnSandboxLauncher(notExecutable).isAvailable());
    EXPECT_FALSE(PosixSpawnSandboxLauncher(home.filePath(QStringLiteral("missing"))).isAvailable());
    // A folder usually has execute permission too, so looking at that permission alone would
    // accept it.
    EXPECT_FALSE(PosixSpawnSandboxLauncher(home.path()).isAvailable());
}

TEST(SandboxLauncherPath, IsInTheLibexecFolderBesideTheExecutable)
{
    // /proc/self/exe links to the running program, so the folder does not depend on the working
    // directory or on how the test was called.
    const QString executableFolder = QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
    // dir() gives the parent of the executable's folder: for /opt/q/bin the launcher is expected
    // at /opt/q/libexec/quorvantis/quorvantis-sandbox-launcher.
    EXPECT_EQ(PosixSpawnSandboxLauncher::installedLauncherPath(),
              QFileInfo(executableFolder).dir().filePath(QStringLiteral("libexec/quorvantis/quorvantis-sandbox-launcher")));
}

} // namespace
