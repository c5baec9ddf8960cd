// SPDX-License-Identifier: GPL-3.0-or-later
// The sandbox launcher against the real kernel, with the recognizer stand-in as the program.
#include <QuorvantisPlatform/linux/PosixSpawnSandboxLauncher.h>
#include <tests/support/EventLoop.h>
#include <tests/support/TemporaryHome.h>
#include <tests/support/WhisperStandIn.h>

#include <QFile>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A listening socket the test holds; it tells whether anything connected to it.
class Listener {
public:
    static Listener tcp()
    {
        Listener listener(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        listener.listenOn(reinterpret_cast<sockaddr *>(&address), sizeof address);
        socklen_t length = sizeof address;
        getsockname(listener.m_descriptor, reinterpret_cast<sockaddr *>(&address), &length);
        listener.port = ntohs(address.sin_port);
        return listener;
    }

    static Listener unix(const QString &path)
    {
        Listener listener(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, QFile::encodeName(path).constData(), sizeof address.sun_path - 1);
        listener.listenOn(reinterpret_cast<sockaddr *>(&address), sizeof address);
        return listener;
    }

    Listener(Listener &&other) noexcept : port(other.port), m_descriptor(std::exchange(other.m_descriptor, -1)) {}
    ~Listener()
    {
        if (m_descriptor >= 0)
            close(m_descriptor);
    }

    bool wasReached() const
    {
        const int connection = accept(m_descriptor, nullptr, nullptr);
        if (connection < 0)
            return false;
        close(connection);
        return true;
    }

    quint16 port = 0;

private:
    explicit Listener(int descriptor) : m_descriptor(descriptor) {}
    void listenOn(sockaddr *address, socklen_t length)
    {
        ASSERT_EQ(bind(m_descriptor, address, length), 0) << std::strerror(errno);
        ASSERT_EQ(listen(m_descriptor, 4), 0);
    }
    int m_descriptor;
};

// Whether this process may make a user namespace, tried in a throw-away child.
bool userNamespacesAllowed()
{
    const pid_t child = fork();
    if (child == 0)
        _exit(unshare(CLONE_NEWUSER | CLONE_NEWNET) == 0 ? 0 : 1);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class SandboxLauncher : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(QDir().mkpath(runFolder())); }

    QString runFolder() const { return home.filePath(QStringLiteral("run")); }

    // Runs the stand-in with `behaviour` to its end under the launcher at `launcherPath`.
    SandboxedChildState run(const QString &launcherPath, stand_in::Behaviour behaviour,
                            const QString &program = stand_in::executable())
    {
        const QString model = home.filePath(QStringLiteral("model.bin"));
        const QString input = home.filePath(QStringLiteral("input.wav"));
        behaviour.report = reportPath();
        stand_in::writeModel(model, behaviour);
        stand_in::writeWav(input, 1600);
        PosixSpawnSandboxLauncher launcher(launcherPath);
        SandboxedStart start = launcher.start(
            {.program = program,
             .arguments = stand_in::oneShotArguments(model, input, runFolder() + QStringLiteral("/transcript")),
             .workingDirectory = runFolder(),
             .environment = {QStringLiteral("PATH=/usr/bin:/bin")}});
        EXPECT_EQ(start.failure, SandboxedStart::Failure::none);
        if (!start.child)
            return {};
        SandboxedChildState state;
        const bool ended = runUntil([&] { return (state = start.child->poll()).kind != SandboxedChildState::Kind::running; },
                                    std::chrono::seconds(10));
        if (!ended)
            start.child->killGroup();
        EXPECT_TRUE(ended);
        return state;
    }

    QString reportPath() const { return home.filePath(QStringLiteral("report.jsonl")); }

    QJsonObject probeResults() const
    {
        const QList<QJsonObject> reports = stand_in::readReports(reportPath());
        return reports.isEmpty() ? QJsonObject() : reports.last().value(QStringLiteral("probe")).toObject();
    }

    TemporaryHome home;
};

TEST_F(SandboxLauncher, RefusesEverySocketAndReachesNoListener)
{
    for (const QString &launcher : {stand_in::launcher(), stand_in::testLauncher(QStringLiteral("filter-only"))}) {
        SCOPED_TRACE(launcher.toStdString());
        Listener tcp = Listener::tcp();
        Listener unix = Listener::unix(home.filePath(QStringLiteral("listener")));
        QFile::remove(reportPath());
        const SandboxedChildState state = run(
            launcher, {.probe = QJsonObject{{QStringLiteral("tcpPort"), tcp.port},
                                            {QStringLiteral("unixSocket"), home.filePath(QStringLiteral("listener"))}}});
        EXPECT_EQ(state, (SandboxedChildState{.kind = SandboxedChildState::Kind::exited, .exitCode = 0}));
        const QJsonObject probe = probeResults();
        for (const char *attempt : {"inet", "inet6", "unix", "socketpair", "ioUring", "tcpConnect", "unixConnect"})
            EXPECT_EQ(probe.value(QLatin1String(attempt)).toInt(-1), EPERM) << attempt;
        EXPECT_FALSE(tcp.wasReached());
        EXPECT_FALSE(unix.wasReached());
        QFile::remove(home.filePath(QStringLiteral("listener")));
    }
}

// Why the filter is there even inside a network namespace: a file-system socket stays reachable.
TEST_F(SandboxLauncher, NamespacesAloneStopLoopbackButNotFileSystemSockets)
{
    if (!userNamespacesAllowed())
        GTEST_SKIP() << "the kernel refuses this user a user namespace";
    Listener tcp = Listener::tcp();
    Listener unix = Listener::unix(home.filePath(QStringLiteral("listener")));
    const SandboxedChildState state = run(
        stand_in::testLauncher(QStringLiteral("namespaces-only")),
        {.probe = QJsonObject{{QStringLiteral("tcpPort"), tcp.port},
                              {QStringLiteral("unixSocket"), home.filePath(QStringLiteral("listener"))}}});
    EXPECT_EQ(state.kind, SandboxedChildState::Kind::exited);
    const QJsonObject probe = probeResults();
    EXPECT_EQ(probe.value(QStringLiteral("inet")).toInt(-1), 0);
    EXPECT_NE(probe.value(QStringLiteral("tcpConnect")).toInt(0), 0);
    EXPECT_EQ(probe.value(QStringLiteral("unixConnect")).toInt(-1), 0);
    EXPECT_FALSE(tcp.wasReached());
    EXPECT_TRUE(unix.wasReached());
}

TEST_F(SandboxLauncher, SetUpAndExecFailuresAreTheLaunchersNotTheProgramsExitCodes)
{
    EXPECT_EQ(run(stand_in::testLauncher(QStringLiteral("failing-set-up")), {}).kind,
              SandboxedChildState::Kind::sandboxFailed);
    const QString notExecutable = home.filePath(QStringLiteral("not-executable"));
    QFile(stand_in::executable()).copy(notExecutable);
    QFile::setPermissions(notExecutable, QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_EQ(run(stand_in::launcher(), {}, notExecutable).kind, SandboxedChildState::Kind::programFailed);
    // A program that exits with the launcher's own status is still the program's exit.
    EXPECT_EQ(run(stand_in::launcher(), {.exitCode = 127}),
              (SandboxedChildState{.kind = SandboxedChildState::Kind::exited, .exitCode = 127}));
}

TEST_F(SandboxLauncher, OnlyAnExecutableLauncherIsAvailable)
{
    const QString notExecutable = home.filePath(QStringLiteral("launcher"));
    QFile(stand_in::launcher()).copy(notExecutable);
    QFile::setPermissions(notExecutable, QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_TRUE(PosixSpawnSandboxLauncher(stand_in::launcher()).isAvailable());
    EXPECT_FALSE(PosixSpawnSandboxLauncher(notExecutable).isAvailable());
    EXPECT_FALSE(PosixSpawnSandboxLauncher(home.filePath(QStringLiteral("missing"))).isAvailable());
    EXPECT_FALSE(PosixSpawnSandboxLauncher(home.path()).isAvailable());
}

TEST(SandboxLauncherPath, IsInTheLibexecFolderBesideTheExecutable)
{
    const QString executableFolder = QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
    EXPECT_EQ(PosixSpawnSandboxLauncher::installedLauncherPath(),
              QFileInfo(executableFolder).dir().filePath(QStringLiteral("libexec/quorvantis/quorvantis-sandbox-launcher")));
}

} // namespace
