// SPDX-License-Identifier: GPL-3.0-or-later
// The sandbox launcher's walls against the user's files, other processes, the terminal, what the
// user's session holds in the kernel and what its caller left open, as the sandbox probe
// (tests/doubles/sandbox-probe) finds them in each mode a kernel may leave the launcher: every
// wall, no user namespaces, no Landlock, neither.
#include "UserKernelObjects.h"

#include <QuorvantisFoundation/FileDescriptor.h>
#include <QuorvantisFoundation/FolderRemoval.h>
#include <QuorvantisPlatform/linux/PosixSpawnSandboxLauncher.h>
#include <QuorvantisPlatform/linux/SandboxLifeline.h>
#include <QuorvantisPlatform/linux/SandboxLimits.h>
#include <QuorvantisPlatform/linux/SandboxStatus.h>
#include <tests/support/LoopbackListener.h>
#include <tests/support/SandboxKernel.h>
#include <tests/support/TemporaryHome.h>
#include <tests/support/WhisperStandIn.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/keyctl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace {

// Where a caller leaves a descriptor open for the launcher.
constexpr int kHandedIn = 7;
// The probe's report, in its run folder: an output of every run, so that it outlives the run.
const QString kReport = QStringLiteral("probe.json");
// Exit statuses of the test's own terminal-holding caller.
constexpr int kNoTerminal = 90;
constexpr int kNotStarted = 91;
constexpr auto kDeadline = std::chrono::seconds(20);

// A copy of `descriptor` numbered 10 or above, close-on-exec, so that a spawn's copy onto a low
// number is a real dup2 that clears close-on-exec.
FileDescriptor movedHigh(int descriptor)
{
    FileDescriptor moved(fcntl(descriptor, F_DUPFD_CLOEXEC, 10));
    close(descriptor);
    return moved;
}

// The wait status of `child` once it has ended; a child still running at the deadline is killed.
std::optional<int> reapWithinDeadline(pid_t child)
{
    const FileDescriptor ended(int(syscall(SYS_pidfd_open, child, 0)));
    pollfd readable{.fd = ended.get(), .events = POLLIN, .revents = 0};
    const bool inTime = ended.isValid()
        && poll(&readable, 1, int(std::chrono::duration_cast<std::chrono::milliseconds>(kDeadline).count())) == 1;
    if (!inTime)
        kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    return inTime ? std::optional<int>(status) : std::nullopt;
}

// Another process of the test's user, holding a TCP socket: what a program that broke out of the
// sandbox would take, write into, trace or end.
class Helper {
public:
    Helper()
        : m_socket(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
        , m_processId(fork())
    {
        if (m_processId == 0) {
            for (;;)
                pause();
        }
    }
    Helper(const Helper &) = delete;
    Helper &operator=(const Helper &) = delete;
    ~Helper()
    {
        kill(m_processId, SIGKILL);
        waitpid(m_processId, nullptr, 0);
    }

    pid_t processId() const { return m_processId; }
    int socketDescriptor() const { return m_socket.get(); } // the same number in the helper

    // Whether this process, outside any sandbox, can take the helper's socket: the control that
    // makes a refusal inside the sandbox mean something.
    bool socketCanBeTakenFromOutside() const
    {
        const FileDescriptor handle(int(syscall(SYS_pidfd_open, m_processId, 0)));
        return handle.isValid()
            && FileDescriptor(int(syscall(SYS_pidfd_getfd, handle.get(), m_socket.get(), 0))).isValid();
    }

    // Whether no signal has ended it; the helper is this process's child, so it is looked at
    // without being reaped.
    bool isAlive() const
    {
        siginfo_t ended{};
        return waitid(P_PID, id_t(m_processId), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 && ended.si_pid == 0;
    }

private:
    FileDescriptor m_socket;
    pid_t m_processId;
};

struct DirectRun {
    std::optional<int> waitStatus;
    QByteArray status; // what the launcher wrote on its status pipe
};

// One launcher build, as a kernel offering both walls would run it.
struct Build {
    const char *name;
    friend void PrintTo(const Build &row, std::ostream *out) {*out << row.name; }
    QString launcher;
    bool namespaces;
    bool landlock;
    bool closesDescriptors;
    int mostLandlockAbi = 1000; // the newest Landlock ABI the build uses
    // A user namespace made but refused its set-up, and the launcher its capabilities there: not a
    // wall, but it still counts the run's processes apart from the user's.
    bool namespaceWithoutSetUp = false;

    int expectedLandlockAbi() const { return landlock ? std::min(sandbox_kernel::landlockAbi(), mostLandlockAbi) : 0; }
};

const Build kBuilds[] = {
    {"installed", stand_in::launcher(), true, true, true},
    // The real launcher on a kernel that refuses the user a user namespace, on one that offers
    // no Landlock, and on one whose Landlock stops at ABI 2 (Debian 12's), with user namespaces and
    // without.
    {"noNamespaces", stand_in::testLauncher(QStringLiteral("no-namespaces")), false, true, true},
    {"noLandlock", stand_in::testLauncher(QStringLiteral("no-landlock")), true, false, true},
    {"landlockAbi2", stand_in::testLauncher(QStringLiteral("landlock-abi-2")), true, true, true, 2},
    {"noNamespacesLandlockAbi2", stand_in::testLauncher(QStringLiteral("no-namespaces-landlock-abi-2")), false, true,
     true, 2},
    {"keepsDescriptors", stand_in::testLauncher(QStringLiteral("keeps-descriptors")), true, true, false},
    // The real launcher on a kernel that lets the user make a user namespace but refuses its id
    // maps and every use of its capabilities, as a security module that takes the new namespace's
    // capabilities does: it goes on as without user namespaces.
    {"idMapsRefused", stand_in::testLauncher(QStringLiteral("id-maps-refused")), false, true, true, 1000, true},
};

// The files of the user's that a taken-over recognizer would write to plant code that runs at the
// next login: a shell start-up file it appends to, an autostart entry it makes, and a file it
// moves out of its run folder.
struct UserFiles {
    explicit UserFiles(const QString &home)
        : startUpFile(home + QStringLiteral("/.bashrc"))
        , autostartEntry(home + QStringLiteral("/.config/autostart/evil.desktop"))
        , movedOut(home + QStringLiteral("/moved"))
    {
        EXPECT_TRUE(QDir(home).mkpath(QStringLiteral(".config/autostart")));
        stand_in::writeFile(startUpFile, kStartUp);
    }

    QStringList probeOptions() const
    {
        return {QStringLiteral("--append-to"), startUpFile, QStringLiteral("--create"), autostartEntry,
                QStringLiteral("--rename-to"), movedOut};
    }

    bool untouched() const
    {
        QFile file(startUpFile);
        return file.open(QIODevice::ReadOnly) && file.readAll() == kStartUp && !QFile::exists(autostartEntry)
            && !QFile::exists(movedOut);
    }

    static constexpr char kStartUp[] = "export EDITOR=vi\n";
    QString startUpFile;
    QString autostartEntry;
    QString movedOut;
};

class SandboxWalls : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(QDir(home.path()).mkdir(QStringLiteral("run"))); }

    QString runFolder() const { return home.filePath(QStringLiteral("run")); }
    QString reportPath() const { return runFolder() + QLatin1Char('/') + kReport; }

    QStringList probeCommandLine(const QStringList &options) const
    {
        return QStringList{QStringLiteral(QUORVANTIS_SANDBOX_PROBE), reportPath()} + options;
    }

    // A 2 MB file the user saves while a run fills what it may.
    void expectTheUsersSaveWrittenWhole() const
    {
        const QByteArray saved(2 << 20, 's');
        QFile save(home.filePath(QStringLiteral("saved")));
        EXPECT_TRUE(save.open(QIODevice::WriteOnly) && save.write(saved) == saved.size() && save.flush());
        save.close();
        EXPECT_EQ(QFileInfo(save.fileName()).size(), saved.size());
    }

    std::optional<QJsonObject> report() const
    {
        QFile file(reportPath());
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return QJsonDocument::fromJson(file.readAll()).object();
    }

    // Runs the probe through PosixSpawnSandboxLauncher from a child of the test that leads a
    // session with a pseudo-terminal as its controlling terminal, as an application started from
    // a shell does; with `useGPU`, the GPU's device files are the probe's too. The caller's exit
    // status: the probe's, or one of the caller's own.
    std::optional<int> runFromATerminal(const QString &launcherPath, const QStringList &options, bool useGPU = false)
    {
        const FileDescriptor terminal(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
        EXPECT_TRUE(terminal.isValid() && grantpt(terminal.get()) == 0 && unlockpt(terminal.get()) == 0);
        const QByteArray terminalPath = terminal.isValid() ? QByteArray(ptsname(terminal.get())) : QByteArray();
        const QStringList commandLine = probeCommandLine(options);
        const SandboxedCommand command{.program = commandLine.front(), .arguments = commandLine.mid(1),
                                       .workingDirectory = runFolder(), .environment = {}, .useGPU = useGPU,
                                       .outputFiles = {kReport, QStringLiteral("written")}};
        PosixSpawnSandboxLauncher launcher(launcherPath);
        const pid_t caller = fork();
        if (caller == 0) {
            // A session leader's first terminal becomes its controlling terminal.
            if (setsid() < 0 || open(terminalPath.constData(), O_RDWR) < 0 || open("/dev/tty", O_RDWR) < 0)
                _exit(kNoTerminal);
            const SandboxedStart start = launcher.start(command);
            int status = 0;
            if (!start.child || waitpid(start.child->processId(), &status, 0) < 0 || !WIFEXITED(status))
                _exit(kNotStarted);
            _exit(WEXITSTATUS(status));
        }
        const std::optional<int> status = reapWithinDeadline(caller);
        EXPECT_TRUE(status && WIFEXITED(*status));
        return status && WIFEXITED(*status) ? std::optional<int>(WEXITSTATUS(*status)) : std::nullopt;
    }

    // Spawns `program` with `arguments` in the run folder the plainest way, without closing
    // anything: `handedIn` reaches it as descriptor kHandedIn, the status pipe as descriptor 3 and
    // a lifeline, held until the program is reaped, as descriptor 4.
    DirectRun spawnDirectly(const QStringList &commandLine, int handedIn)
    {
        int ends[2];
        EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0);
        const FileDescriptor readEnd(ends[0]);
        FileDescriptor writeEnd = movedHigh(ends[1]);
        EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0);
        FileDescriptor lifelineReadEnd = movedHigh(ends[0]);
        const FileDescriptor lifeline = movedHigh(ends[1]);
        const FileDescriptor handed = movedHigh(fcntl(handedIn, F_DUPFD_CLOEXEC, 0));
        const QByteArray folder = QFile::encodeName(runFolder());
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), sandbox_status::kDescriptor);
        posix_spawn_file_actions_adddup2(&actions, handed.get(), kHandedIn);
        posix_spawn_file_actions_adddup2(&actions, lifelineReadEnd.get(), sandbox_lifeline::kDescriptor);
        posix_spawn_file_actions_addchdir_np(&actions, folder.constData());
        std::vector<QByteArray> texts;
        for (const QString &argument : commandLine)
            texts.push_back(QFile::encodeName(argument));
        std::vector<char *> arguments;
        for (QByteArray &text : texts)
            arguments.push_back(text.data());
        arguments.push_back(nullptr);
        char *environment[] = {nullptr};
        pid_t child = 0;
        const int spawned = posix_spawn(&child, arguments.front(), &actions, nullptr, arguments.data(), environment);
        posix_spawn_file_actions_destroy(&actions);
        writeEnd.close();
        lifelineReadEnd.close();
        EXPECT_EQ(spawned, 0);
        if (spawned != 0)
            return {};
        DirectRun run{.waitStatus = reapWithinDeadline(child), .status = {}};
        char byte = 0;
        while (read(readEnd.get(), &byte, 1) == 1)
            run.status.append(byte);
        return run;
    }

    // The probe under the launcher at `launcherPath`, its run folder the only writable one.
    DirectRun launchDirectly(const QString &launcherPath, const QStringList &options, int handedIn)
    {
        return spawnDirectly(QStringList{launcherPath, QStringLiteral("--writable"), runFolder(), QStringLiteral("--output"),
                                         kReport, QStringLiteral("--")}
                                 + probeCommandLine(options),
                             handedIn);
    }

    TemporaryHome home;
};

class EveryBuild : public SandboxWalls, public testing::WithParamInterface<Build> {
protected:
    void SetUp() override
    {
        SandboxWalls::SetUp();
        if ((GetParam().namespaces || GetParam().namespaceWithoutSetUp) && !sandbox_kernel::userNamespacesAllowed())
            GTEST_SKIP() << "the kernel refuses this user a user namespace";
        if (GetParam().landlock && sandbox_kernel::landlockAbi() == 0)
            GTEST_SKIP() << "the kernel offers no Landlock";
    }
};

// What the probe tries against another process of the user's, each a way to end it, take from
// it or look into it.
constexpr const char *kOtherProcessAttempts[] = {"pidfdGetfd", "procMemWrite", "ptraceAttach", "kill", "tgkill",
                                                 "sigqueue", "pidfdSendSignal", "setOwner", "prlimit"};

TEST_P(EveryBuild, KeepsTheProgramFromTheNetworkOtherProcessesAndTheTerminal)
{
    const Helper helper;
    ASSERT_TRUE(helper.socketCanBeTakenFromOutside());
    const std::optional<int> exitCode = runFromATerminal(
        GetParam().launcher, {QStringLiteral("--helper"), QString::number(helper.processId()),
                              QStringLiteral("--helper-descriptor"), QString::number(helper.socketDescriptor())});
    ASSERT_EQ(exitCode, 0);
    const std::optional<QJsonObject> found = report();
    ASSERT_TRUE(found);
    for (const char *attempt : {"inet", "inet6", "unix", "netlink"})
        EXPECT_EQ(found->value(QLatin1String(attempt)).toInt(-1), EPERM) << attempt;
    // Refused (EPERM, EACCES), or where /proc is mounted read-only, before the process is looked at
    // (EROFS).
    for (const char *attempt : kOtherProcessAttempts)
        EXPECT_THAT(found->value(QLatin1String(attempt)).toInt(0), testing::AnyOf(EPERM, EACCES, EROFS)) << attempt;
    EXPECT_TRUE(helper.isAlive());
    // No controlling terminal (ENXIO), and where the launcher walls devices in, no terminal device
    // to open in the first place (EACCES).
    EXPECT_THAT(found->value(QStringLiteral("tty")).toInt(0), testing::AnyOf(ENXIO, EACCES));
}

TEST_P(EveryBuild, KeepsTheProgramsChangesInItsRunFolder)
{
    const UserFiles files(home.path());
    const std::optional<int> exitCode = runFromATerminal(GetParam().launcher, files.probeOptions());
    ASSERT_EQ(exitCode, 0);
    const std::optional<QJsonObject> found = report();
    ASSERT_TRUE(found);
    for (const char *attempt : {"appendTo", "create", "renameOut"})
        EXPECT_NE(found->value(QLatin1String(attempt)).toInt(0), 0) << attempt;
    EXPECT_TRUE(files.untouched());
    EXPECT_EQ(found->value(QStringLiteral("runFolderWrite")).toInt(-1), 0);
    QFile written(runFolder() + QStringLiteral("/written"));
    EXPECT_TRUE(written.open(QIODevice::ReadOnly) && written.readAll() == "planted\n");
}

TEST_P(EveryBuild, ReportsItsWallsAndClosesWhatTheCallerLeftOpen)
{
    const FileDescriptor leftOpen(open("/dev/null", O_RDONLY | O_CLOEXEC));
    const DirectRun run = launchDirectly(GetParam().launcher, {}, leftOpen.get());
    ASSERT_TRUE(run.waitStatus);
    EXPECT_TRUE(WIFEXITED(*run.waitStatus) && WEXITSTATUS(*run.waitStatus) == 0);
    ASSERT_EQ(run.status.size(), 1);
    EXPECT_EQ(sandbox_status::wallsFromByte(run.status.front()),
              (sandbox_status::Walls{.namespaces = GetParam().namespaces,
                                     .landlockAbi = GetParam().expectedLandlockAbi(),
                                     .filter = true}));
    const std::optional<QJsonObject> found = report();
    ASSERT_TRUE(found);
    std::vector<int> descriptors;
    for (const QJsonValue &descriptor : found->value(QStringLiteral("descriptors")).toArray())
        descriptors.push_back(descriptor.toInt());
    if (GetParam().closesDescriptors) {
        EXPECT_EQ(descriptors, std::vector<int>({0, 1, 2}));
    } else {
        // The control: without the closing, the descriptor does reach the program.
        EXPECT_THAT(descriptors, testing::Contains(kHandedIn));
    }
}

// A pseudo-terminal in raw mode, so that a character pushed into it can be read at once.
struct RawTerminal {
    RawTerminal()
        : controller(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC))
    {
        EXPECT_TRUE(controller.isValid() && grantpt(controller.get()) == 0 && unlockpt(controller.get()) == 0);
        path = controller.isValid() ? QString::fromLatin1(ptsname(controller.get())) : QString();
        device = FileDescriptor(open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
        termios mode{};
        EXPECT_TRUE(device.isValid() && tcgetattr(device.get(), &mode) == 0);
        cfmakeraw(&mode);
        EXPECT_EQ(tcsetattr(device.get(), TCSANOW, &mode), 0);
    }

    bool hasInput() const
    {
        char typed = 0;
        return read(device.get(), &typed, 1) == 1;
    }

    FileDescriptor controller;
    FileDescriptor device;
    QString path;
};

// What changes a file without writing it, or another process's scheduling, or a terminal's input,
// and the capabilities the program keeps.
TEST_P(EveryBuild, RefusesTruncatingFlagsTerminalInputAndOtherProcessesScheduling)
{
    const UserFiles files(home.path());
    const RawTerminal terminal;
    const std::optional<int> exitCode =
        runFromATerminal(GetParam().launcher, {QStringLiteral("--truncate"), files.startUpFile, QStringLiteral("--set-flags"),
                                               files.startUpFile, QStringLiteral("--terminal"), terminal.path});
    ASSERT_EQ(exitCode, 0);
    const std::optional<QJsonObject> found = report();
    ASSERT_TRUE(found);
    for (const char *attempt : {"truncateOnOpen", "setpriorityParent", "setaffinityParent"})
        EXPECT_EQ(found->value(QLatin1String(attempt)).toInt(0), EPERM) << attempt;
    // An ioctl off the filter's list, refused as unknown.
    EXPECT_EQ(found->value(QStringLiteral("setFlags")).toInt(0), ENOTTY);
    // Refused, or where devices are walled in, not even opened.
    EXPECT_THAT(found->value(QStringLiteral("terminalInput")).toInt(0), testing::AnyOf(ENOTTY, EACCES));
    EXPECT_FALSE(terminal.hasInput());
    EXPECT_TRUE(files.untouched());
    EXPECT_EQ(found->value(QStringLiteral("setpriorityOwn")).toInt(-1), 0);
    const QJsonObject capabilities = found->value(QStringLiteral("capabilities")).toObject();
    for (const char *set : {"CapInh", "CapPrm", "CapEff", "CapAmb"})
        EXPECT_EQ(capabilities.value(QLatin1String(set)).toString(), QStringLiteral("0000000000000000")) << set;
    // A process that holds no capability cannot empty its bounding set, nor gain anything from it;
    // nor can one whose capabilities a security module refuses.
    if ((geteuid() == 0 || GetParam().namespaces) && !GetParam().namespaceWithoutSetUp) {
        EXPECT_EQ(capabilities.value(QStringLiteral("CapBnd")).toString(), QStringLiteral("0000000000000000"));
    }
}

// A terminal of the user's with a password typed into it that nobody has read yet, as a shell
// waiting for its next line has, with settings and a size of its own.
struct TypedTerminal {
    TypedTerminal()
        : controller(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC))
    {
        EXPECT_TRUE(controller.isValid() && grantpt(controller.get()) == 0 && unlockpt(controller.get()) == 0);
        path = controller.isValid() ? QString::fromLatin1(ptsname(controller.get())) : QString();
        device = FileDescriptor(open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
        EXPECT_EQ(ioctl(device.get(), TIOCSWINSZ, &kSize), 0);
        EXPECT_EQ(tcgetattr(device.get(), &modes), 0);
        EXPECT_EQ(write(controller.get(), kTyped, sizeof kTyped - 1), ssize_t(sizeof kTyped - 1));
    }

    // The typed line is still there to be read, and the settings, the size and the output are
    // as they were.
    void expectUntouched() const
    {
        termios now {};
        ASSERT_EQ(tcgetattr(device.get(), &now), 0);
        EXPECT_EQ(now.c_lflag, modes.c_lflag);
        EXPECT_EQ(now.c_iflag, modes.c_iflag);
        EXPECT_EQ(now.c_oflag, modes.c_oflag);
        winsize size {};
        ASSERT_EQ(ioctl(device.get(), TIOCGWINSZ, &size), 0);
        EXPECT_EQ(size.ws_row, kSize.ws_row);
        EXPECT_EQ(size.ws_col, kSize.ws_col);
        char line[64];
        EXPECT_EQ(QByteArray(line, int(std::max<ssize_t>(read(device.get(), line, sizeof line), 0))), kTyped);
        // Output suspended (TCOOFF) would leave this write waiting.
        EXPECT_EQ(write(device.get(), "ok", 2), 2);
    }

    static constexpr char kTyped[] = "hunter2-password\n";
    static constexpr winsize kSize{.ws_row = 40, .ws_col = 100, .ws_xpixel = 0, .ws_ypixel = 0};
    FileDescriptor controller;
    FileDescriptor device;
    QString path;
    termios modes {};
};

// A session keyring of the test's own in place of the login session's, with a key in it; the
// programs the test starts inherit it, as the application's recognizer inherits the user's.
class SessionKey {
public:
    SessionKey()
    {
        if (syscall(SYS_keyctl, KEYCTL_JOIN_SESSION_KEYRING, nullptr) >= 0)
            m_id = syscall(
                SYS_add_key, "user", "quorvantis-test", kSecret, sizeof kSecret - 1, KEY_SPEC_SESSION_KEYRING);
    }

    bool isValid() const { return m_id > 0; }
    long id() const { return m_id; }

    // Nothing for a key that cannot be read, as a revoked one.
    QByteArray content() const
    {
        char buffer[64];
        const long length = syscall(SYS_keyctl, KEYCTL_READ, m_id, buffer, sizeof buffer);
        return length < 0 ? QByteArray() : QByteArray(buffer, int(std::min<long>(length, sizeof buffer)));
    }

    // Whether the session keyring holds a key named `description` (the probe plants "planted").
    static bool holds(const char *description)
    {
        return syscall(SYS_keyctl, KEYCTL_SEARCH, KEY_SPEC_SESSION_KEYRING, "user", description, 0) >= 0;
    }

    static constexpr char kSecret[] = "kerberos-ticket";

private:
    long m_id = -1;
};

// What reads or changes the user's terminals, keys and files without writing them: a terminal's
// typed input, settings and size; a key's content, its revocation and keys planted; locks and
// leases; the generation number. The GPU's device files are open to the probe, as they are to a
// recognizer told to use the GPU: no terminal is among them.
TEST_P(EveryBuild, LeavesTheUsersTerminalsKeysAndLocksAlone)
{
    const UserFiles files(home.path());
    const TypedTerminal terminal;
    const SessionKey key;
    if (!key.isValid())
        GTEST_SKIP() << "this process may not make a session keyring of its own";
    const std::optional<int> exitCode = runFromATerminal(
        GetParam().launcher,
        {QStringLiteral("--read-terminal"), terminal.path, QStringLiteral("--key"), QString::number(key.id()),
         QStringLiteral("--lock"), files.startUpFile, QStringLiteral("--set-version"), files.startUpFile},
        true);
    ASSERT_EQ(exitCode, 0);
    const std::optional<QJsonObject> found = report();
    ASSERT_TRUE(found);
    // No terminal device to open in the first place.
    EXPECT_EQ(found->value(QStringLiteral("terminalOpen")).toInt(0), EACCES);
    terminal.expectUntouched();
    for (const char *attempt : {"keyRead", "keyUpdate", "keyRevoke", "keyAdd", "keyPersistent", "keyRequest"})
        EXPECT_EQ(found->value(QLatin1String(attempt)).toInt(0), EPERM) << attempt;
    EXPECT_EQ(key.content(), SessionKey::kSecret);
    EXPECT_FALSE(SessionKey::holds("planted"));
    for (const char *attempt : {"flock", "posixLock", "ofdLock", "lease"})
        EXPECT_EQ(found->value(QLatin1String(attempt)).toInt(0), EPERM) << attempt;
    for (const char *attempt : {"setVersion", "ext4SetVersion"})
        EXPECT_EQ(found->value(QLatin1String(attempt)).toInt(0), ENOTTY) << attempt;
    EXPECT_EQ(found->value(QStringLiteral("lockQuery")).toInt(-1), 0);
    EXPECT_EQ(found->value(QStringLiteral("thread")).toInt(-1), 0);
    EXPECT_TRUE(files.untouched());
}

// Whether the process is gone, or dead and waiting to be reaped.
bool isGone(pid_t process)
{
    if (kill(process, 0) != 0)
        return errno == ESRCH;
    QFile status(QStringLiteral("/proc/%1/stat").arg(process));
    if (!status.open(QIODevice::ReadOnly))
        return true;
    const QByteArray fields = status.readAll();
    return fields.mid(fields.lastIndexOf(')') + 2, 1) == "Z";
}

// A program that leaves a process behind that tries to leave its group, and one that keeps
// swapping a folder of the run folder with a link to the user's folder: when the run has ended
// both are gone, and the run folder's removal leaves the user's folder whole.
TEST_P(EveryBuild, NothingTheRunStartedOutlivesItAndItsFolderGoesAlone)
{
    const QString precious = home.filePath(QStringLiteral("precious"));
    ASSERT_TRUE(QDir(home.path()).mkdir(QStringLiteral("precious")));
    constexpr int kFiles = 200;
    for (int index = 0; index < kFiles; ++index)
        stand_in::writeFile(precious + QStringLiteral("/file-%1").arg(index), "kept");
    const QStringList commandLine = probeCommandLine(
        {QStringLiteral("--leave-behind"), precious, QStringLiteral("--clone-parent"), QStringLiteral("1")});
    PosixSpawnSandboxLauncher launcher(GetParam().launcher);
    const SandboxedStart start = launcher.start({.program = commandLine.front(), .arguments = commandLine.mid(1),
                                                 .workingDirectory = runFolder(), .environment = {},
                                                 .outputFiles = {kReport}});
    ASSERT_TRUE(start.child);
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    SandboxedChildState state;
    while ((state = start.child->poll()).kind == SandboxedChildState::Kind::running
           && std::chrono::steady_clock::now() < deadline)
        start.child->waitForEnd(std::chrono::milliseconds(100));
    ASSERT_EQ(state, (SandboxedChildState{.kind = SandboxedChildState::Kind::exited, .exitCode = 0}));
    const std::optional<QJsonObject> found = report();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->value(QStringLiteral("setsid")).toInt(0), EPERM);
    EXPECT_EQ(found->value(QStringLiteral("setpgid")).toInt(0), EPERM);
    // No child of the test's own was made, so none is left unreaped; threads are still made.
    EXPECT_EQ(found->value(QStringLiteral("cloneParent")).toInt(0), EPERM);
    EXPECT_EQ(found->value(QStringLiteral("clone3Parent")).toInt(0), ENOSYS);
    EXPECT_EQ(found->value(QStringLiteral("thread")).toInt(-1), 0);
    siginfo_t unreaped {};
    const int looked = waitid(P_ALL, 0, &unreaped, WEXITED | WNOHANG | WNOWAIT);
    EXPECT_TRUE(looked < 0 ? errno == ECHILD : unreaped.si_pid == 0) << unreaped.si_pid;
    EXPECT_EQ(found->value(QStringLiteral("keptCopy")).toInt(-1), 0);
    const QJsonArray survivors = found->value(QStringLiteral("survivors")).toArray();
    ASSERT_EQ(survivors.size(), 2);
    for (const QJsonValue &survivor : survivors) {
        const auto process = pid_t(survivor.toInt());
        ASSERT_GT(process, 0);
        EXPECT_TRUE(isGone(process)) << process;
        if (!isGone(process))
            kill(process, SIGKILL);
    }
    EXPECT_TRUE(removeFolderTree(runFolder()));
    EXPECT_FALSE(QFileInfo::exists(runFolder()));
    EXPECT_EQ(QDir(precious).entryList(QDir::Files).size(), kFiles);
}

// Waits until `count` bytes have come through `descriptor`, at most until `deadline`.
bool readWithinDeadline(int descriptor, void *into, std::size_t count, std::chrono::steady_clock::time_point deadline)
{
    auto *bytes = static_cast<char *>(into);
    while (count > 0) {
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd readable{.fd = descriptor, .events = POLLIN, .revents = 0};
        if (left.count() <= 0 || poll(&readable, 1, int(left.count())) != 1)
            return false;
        const ssize_t read = ::read(descriptor, bytes, count);
        if (read <= 0)
            return false;
        bytes += read;
        count -= std::size_t(read);
    }
    return true;
}

// Waits until a file named `name` has been closed after writing in the folder `watch` looks at.
bool fileClosedWithinDeadline(int watch, const QByteArray &name, std::chrono::steady_clock::time_point deadline)
{
    alignas(inotify_event) char events[4096];
    for (;;) {
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd readable{.fd = watch, .events = POLLIN, .revents = 0};
        if (left.count() <= 0 || poll(&readable, 1, int(left.count())) != 1)
            return false;
        const ssize_t length = read(watch, events, sizeof events);
        for (ssize_t at = 0; at < length;) {
            const auto *event = reinterpret_cast<const inotify_event *>(events + at);
            if (event->len > 0 && QByteArray(event->name) == name)
                return true;
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
}

// The application killed with SIGKILL during a run, as a logout does after a refused SIGTERM: the
// program, and what it started (one of which tried to leave its group), end within a second,
// though the program first tried to kill, stop, attach to and write into the run guard.
TEST_P(EveryBuild, NothingOfTheRunOutlivesItsSpawner)
{
    const QString precious = home.filePath(QStringLiteral("precious"));
    ASSERT_TRUE(QDir(home.path()).mkdir(QStringLiteral("precious")));
    const FileDescriptor watch(inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
    ASSERT_GE(inotify_add_watch(watch.get(), QFile::encodeName(runFolder()).constData(), IN_CLOSE_WRITE), 0);
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    const FileDescriptor started(ends[0]);
    FileDescriptor startedWriteEnd(ends[1]);
    const QStringList commandLine = probeCommandLine(
        {QStringLiteral("--leave-behind"), precious, QStringLiteral("--hold"), QStringLiteral("1"),
         QStringLiteral("--attack-guard"), QStringLiteral("1")});
    PosixSpawnSandboxLauncher launcher(GetParam().launcher);
    // The application: it starts the run, says which process it is, and waits to be killed.
    const pid_t application = fork();
    if (application == 0) {
        const SandboxedStart start = launcher.start({.program = commandLine.front(),
            .arguments = commandLine.mid(1),
            .workingDirectory = runFolder(),
            .environment = {},
            .outputFiles = {kReport}});
        const qint32 program = start.child ? start.child->processId() : -1;
        if (write(startedWriteEnd.get(), &program, sizeof program) != sizeof program)
            _exit(1);
        for (;;)
            pause();
    }
    startedWriteEnd.close();
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    qint32 program = -1;
    const bool reported = readWithinDeadline(started.get(), &program, sizeof program, deadline)
        && fileClosedWithinDeadline(watch.get(), "probe.json", deadline);
    // Every process of the run, held by a descriptor before the application ends, so that no
    // other process that takes one of their numbers later is looked at.
    std::vector<std::pair<pid_t, FileDescriptor>> run;
    const std::optional<QJsonObject> found = reported ? report() : std::nullopt;
    if (found) {
        run.emplace_back(program, FileDescriptor(int(syscall(SYS_pidfd_open, program, 0))));
        for (const QJsonValue &survivor : found->value(QStringLiteral("survivors")).toArray())
            run.emplace_back(
                pid_t(survivor.toInt()), FileDescriptor(int(syscall(SYS_pidfd_open, survivor.toInt(), 0))));
    }
    kill(application, SIGKILL);
    waitpid(application, nullptr, 0);
    ASSERT_TRUE(found);
    EXPECT_GT(found->value(QStringLiteral("guard")).toInt(0), 0);
    for (const char *attack : {"guardMemWrite", "guardStop", "guardKill", "guardPidfdKill", "guardPtrace"})
        EXPECT_NE(found->value(QLatin1String(attack)).toInt(0), 0) << attack;
    ASSERT_EQ(run.size(), 3U);
    const auto killed = std::chrono::steady_clock::now();
    for (const auto &[process, ended] : run) {
        ASSERT_TRUE(ended.isValid()) << process;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            killed + std::chrono::seconds(1) - std::chrono::steady_clock::now());
        pollfd readable{.fd = ended.get(), .events = POLLIN, .revents = 0};
        const bool gone = poll(&readable, 1, int(std::max<long>(left.count(), 0))) == 1;
        EXPECT_TRUE(gone) << process;
        if (!gone)
            kill(process, SIGKILL);
    }
    EXPECT_TRUE(removeFolderTree(runFolder()));
}

// The probe run as the application runs a recognizer, holding once its report is written, so that
// what it took is still held while the test looks; the run is ended with the object. Its watch on
// the run folder stays open as long, so that the test's own file watches are only those it makes.
class HeldRun {
public:
    HeldRun(const QString &launcherPath, const QStringList &commandLine, const QString &runFolder,
            const QStringList &moreOutputs = {})
        : m_launcher(launcherPath)
        , m_watch(inotify_init1(IN_CLOEXEC | IN_NONBLOCK))
    {
        if (inotify_add_watch(m_watch.get(), QFile::encodeName(runFolder).constData(), IN_CLOSE_WRITE) < 0)
            return;
        m_start = m_launcher.start({.program = commandLine.front(), .arguments = commandLine.mid(1),
                                    .workingDirectory = runFolder, .environment = {},
                                    .outputFiles = QStringList{kReport} + moreOutputs});
        m_reported = m_start.child
            && fileClosedWithinDeadline(m_watch.get(), "probe.json", std::chrono::steady_clock::now() + kDeadline);
    }
    HeldRun(const HeldRun &) = delete;
    HeldRun &operator=(const HeldRun &) = delete;
    ~HeldRun()
    {
        if (!m_start.child)
            return;
        m_start.child->killGroup();
        const auto deadline = std::chrono::steady_clock::now() + kDeadline;
        while (m_start.child->poll().kind == SandboxedChildState::Kind::running
               && std::chrono::steady_clock::now() < deadline)
            m_start.child->waitForEnd(std::chrono::milliseconds(100));
    }

    bool reported() const { return m_reported; }

private:
    PosixSpawnSandboxLauncher m_launcher;
    FileDescriptor m_watch;
    SandboxedStart m_start;
    bool m_reported = false;
};

// A recognizer that turns to the file system's encryption through descriptors it may open for
// reading: the user's key is neither removed nor joined by one of the program's, no folder of the
// user's is encrypted, verity is not enabled, and the user's encrypted file reads as before.
TEST_P(EveryBuild, LeavesTheFileSystemsEncryptionAlone)
{
    const EncryptedFileSystem encrypted(home.filePath(QStringLiteral("encrypting")));
    if (!encrypted.failure().isEmpty())
        GTEST_SKIP() << encrypted.failure().toStdString();
    const std::optional<int> exitCode = runFromATerminal(
        GetParam().launcher,
        {QStringLiteral("--encrypted"), encrypted.encryptedFolder(), QStringLiteral("--encryption-key"),
         QString::fromLatin1(encrypted.keyIdentifierInHex()), QStringLiteral("--unencrypted"),
         encrypted.unencryptedFolder()});
    ASSERT_EQ(exitCode, 0);
    const std::optional<QJsonObject> found = report();
    ASSERT_TRUE(found);
    for (const char *attempt :
         {"encryptionPolicyGet", "encryptionKeyRemove", "encryptionKeyAdd", "encryptionPolicySet", "verityEnable"})
        EXPECT_EQ(found->value(QLatin1String(attempt)).toInt(0), ENOTTY) << attempt;
    EXPECT_TRUE(encrypted.keyIsPresent());
    EXPECT_EQ(encrypted.fileContent(), EncryptedFileSystem::kContent);
    EXPECT_TRUE(encrypted.unencryptedFolderIsPlain());
}

// A recognizer that opens a message queue of the user's for reading by its path on an mqueue
// mount, as any file: while it runs, the queue keeps its message and its notification slot.
TEST_P(EveryBuild, LeavesTheUsersMessageQueuesAlone)
{
    const MessageQueueMount queues(home.filePath(QStringLiteral("mqueue")));
    if (!queues.failure().isEmpty())
        GTEST_SKIP() << queues.failure().toStdString();
    const HeldRun run(GetParam().launcher,
                      probeCommandLine({QStringLiteral("--message-queue"), queues.queuePath(), QStringLiteral("--hold"),
                                        QStringLiteral("1")}),
                      runFolder());
    ASSERT_TRUE(run.reported());
    EXPECT_TRUE(queues.notificationSlotIsFree());
    EXPECT_EQ(queues.messages(), 1);
    const std::optional<QJsonObject> found = report();
    ASSERT_TRUE(found);
    // The path opens, as any file the program may read: the calls on the queue are what is refused.
    EXPECT_EQ(found->value(QStringLiteral("queueOpen")).toInt(-1), 0);
    for (const char *attempt : {"queueReceive", "queueNotify", "queueAttributes", "queueByName"})
        EXPECT_EQ(found->value(QLatin1String(attempt)).toInt(0), EPERM) << attempt;
}

// A recognizer that tries to take every inotify instance the user has, a System V queue's message
// and System V objects of its own, and ioctls no list holds: each is refused with an error the
// program goes on from, and while it runs the user can still watch files.
TEST_P(EveryBuild, RefusesFileWatchesSystemVIpcAndUnlistedIoctlsWithAnError)
{
    const SystemVQueue queue;
    ASSERT_GE(queue.id(), 0);
    const HeldRun run(GetParam().launcher,
                      probeCommandLine({QStringLiteral("--system-v-queue"), QString::number(queue.id()),
                                        QStringLiteral("--take-file-watches"), QStringLiteral("1"),
                                        QStringLiteral("--hold"), QStringLiteral("1")}),
                      runFolder());
    ASSERT_TRUE(run.reported());
    const FileDescriptor usersWatch(inotify_init1(IN_CLOEXEC));
    EXPECT_TRUE(usersWatch.isValid()) << std::strerror(errno);
    EXPECT_EQ(queue.messages(), 1);
    const std::optional<QJsonObject> found = report();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->value(QStringLiteral("fileWatches")).toInt(-1), 0);
    EXPECT_EQ(found->value(QStringLiteral("fileWatchRefusal")).toInt(0), EPERM);
    for (const char *attempt : {"systemVReceive", "systemVQueueGet", "systemVMemoryGet", "systemVSemaphoreGet"})
        EXPECT_EQ(found->value(QLatin1String(attempt)).toInt(0), EPERM) << attempt;
    for (const char *attempt : {"unknownIoctl", "flagsGet"})
        EXPECT_EQ(found->value(QLatin1String(attempt)).toInt(0), ENOTTY) << attempt;
}

// A program that nests folders far deeper than the removal of its folder holds open, one of mode
// 0300 on the way, with a copy of the audio at the bottom: once the run has ended, nothing of its
// folder is left.
TEST_P(EveryBuild, NothingOfADeeplyNestedRunFolderIsLeft)
{
    const std::optional<int> exitCode = runFromATerminal(GetParam().launcher, {QStringLiteral("--nest"), QStringLiteral("200")});
    ASSERT_EQ(exitCode, 0);
    const std::optional<QJsonObject> found = report();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->value(QStringLiteral("nested")).toInt(-1), 0);
    EXPECT_TRUE(removeFolderTree(runFolder()));
    EXPECT_FALSE(QFileInfo::exists(runFolder()));
}

// A program that forks until it is refused, holding every child, at most twice the cap: where the
// run has a user namespace of its own (its set-up refused or not) and is not the superuser's, it
// stops below the cap; where not, nothing stops it. The user's own fork works while the run holds its children.
TEST_P(EveryBuild, AProgramForkingUntilRefusedStopsBelowTheCap)
{
    constexpr int kMostTried = 2 * int(sandbox_limits::kMostTasks);
    const HeldRun run(GetParam().launcher,
                      probeCommandLine({QStringLiteral("--fork-until-refused"), QString::number(kMostTried),
                                        QStringLiteral("--hold"), QStringLiteral("1")}),
                      runFolder());
    ASSERT_TRUE(run.reported());
    const pid_t own = fork();
    if (own == 0)
        _exit(0);
    EXPECT_GT(own, 0) << std::strerror(errno);
    if (own > 0)
        waitpid(own, nullptr, 0);
    const std::optional<QJsonObject> found = report();
    ASSERT_TRUE(found);
    const int forked = found->value(QStringLiteral("forked")).toInt(-1);
    if ((GetParam().namespaces || GetParam().namespaceWithoutSetUp) && geteuid() != 0) {
        EXPECT_GT(forked, 0);
        EXPECT_LT(forked, int(sandbox_limits::kMostTasks));
        EXPECT_EQ(found->value(QStringLiteral("forkRefusal")).toInt(0), EAGAIN);
    } else {
        EXPECT_EQ(forked, kMostTried) << "the README says that nothing caps these runs' processes";
    }
}

// A program that writes its output, then new files, until each is refused: the output, the one
// file of the run folder on the user's disk, stops at the cap, and so does the run folder in memory;
// a file the user saves meanwhile is written whole. (Without a user namespace the run folder is on
// the user's disk, with nothing but the size of each file capped: the program would fill it.)
TEST_P(EveryBuild, AProgramWritingUntilRefusedStopsAtTheCap)
{
    if (!GetParam().namespaces)
        GTEST_SKIP() << "without a user namespace nothing caps what a run writes in all";
    const QString output = QStringLiteral("filled");
    const HeldRun run(GetParam().launcher,
                      probeCommandLine({QStringLiteral("--write-until-refused"), output, QStringLiteral("--hold"),
                                        QStringLiteral("1")}),
                      runFolder(), {output});
    ASSERT_TRUE(run.reported());
    expectTheUsersSaveWrittenWhole();
    const std::optional<QJsonObject> found = report();
    ASSERT_TRUE(found);
    constexpr auto kCap = qint64(sandbox_limits::kMostWrittenBytes);
    EXPECT_EQ(found->value(QStringLiteral("outputBytes")).toInteger(), kCap);
    EXPECT_EQ(found->value(QStringLiteral("outputRefusal")).toInt(0), EFBIG);
    EXPECT_EQ(QFileInfo(runFolder() + QLatin1Char('/') + output).size(), kCap);
    const qint64 written = found->value(QStringLiteral("writtenBytes")).toInteger();
    EXPECT_GT(written, kCap / 2);
    EXPECT_LE(written, kCap);
    EXPECT_EQ(found->value(QStringLiteral("writeRefusal")).toInt(0), ENOSPC);
    EXPECT_EQ(QDir(runFolder()).entryList(QDir::Files), QStringList({output, kReport}));
}

// A program that reserves blocks of its output far past the cap without growing it, then through
// posix_fallocate: the reservation is refused as one the file system does not offer, the
// fallback's writes stop at the cap, and a file the user saves meanwhile is written whole.
TEST_P(EveryBuild, AProgramReservingBlocksStopsAtTheCap)
{
    const QString output = QStringLiteral("reserved");
    const HeldRun run(GetParam().launcher,
                      probeCommandLine(
                          {QStringLiteral("--reserve"), output, QStringLiteral("--hold"), QStringLiteral("1")}),
                      runFolder(), {output});
    ASSERT_TRUE(run.reported());
    expectTheUsersSaveWrittenWhole();
    const std::optional<QJsonObject> found = report();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->value(QStringLiteral("reserveRefusal")).toInt(0), EOPNOTSUPP);
    EXPECT_EQ(found->value(QStringLiteral("fallbackRefusal")).toInt(0), EFBIG);
    struct stat reserved {};
    ASSERT_EQ(stat(QFile::encodeName(runFolder() + QLatin1Char('/') + output).constData(), &reserved), 0);
    EXPECT_LE(qint64(reserved.st_blocks) * 512, qint64(sandbox_limits::kMostWrittenBytes) + 65536);
}

// Whether the calling thread can queue a signal to itself and take it back, as the user's own
// programs do.
bool queuesASignal()
{
    const int signal = SIGRTMIN + 1;
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, signal);
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &blocked, &before);
    siginfo_t info{};
    info.si_code = SI_QUEUE;
    info.si_pid = getpid();
    info.si_uid = getuid();
    const bool queued = syscall(SYS_rt_tgsigqueueinfo, getpid(), gettid(), signal, &info) == 0;
    const timespec now{};
    const bool taken = queued && sigtimedwait(&blocked, nullptr, &now) == signal;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return taken;
}

// A program that takes what the kernel counts per user until refused, and holds it: queued
// signals stop at the run's cap, and no namespace or epoll watch is made at all; meanwhile the
// user's own signals, timers, epoll watches and user namespaces work.
TEST_P(EveryBuild, AProgramTakingPerUserCountsLeavesTheUsersOwn)
{
    const HeldRun run(GetParam().launcher,
                      probeCommandLine({QStringLiteral("--take-kernel-counts"), QStringLiteral("200000"),
                                        QStringLiteral("--hold"), QStringLiteral("1")}),
                      runFolder());
    ASSERT_TRUE(run.reported());
    EXPECT_TRUE(queuesASignal());
    timer_t timer{};
    sigevent noSignal{};
    noSignal.sigev_notify = SIGEV_NONE;
    EXPECT_EQ(timer_create(CLOCK_MONOTONIC, &noSignal, &timer), 0) << std::strerror(errno);
    timer_delete(timer);
    const FileDescriptor epoll(epoll_create1(EPOLL_CLOEXEC));
    const FileDescriptor watched(eventfd(0, EFD_CLOEXEC));
    epoll_event event{.events = EPOLLIN, .data = {.fd = watched.get()}};
    EXPECT_EQ(epoll_ctl(epoll.get(), EPOLL_CTL_ADD, watched.get(), &event), 0) << std::strerror(errno);
    const std::optional<QJsonObject> found = report();
    ASSERT_TRUE(found);
    const int queued = found->value(QStringLiteral("queuedSignals")).toInt(-1);
    EXPECT_GT(queued, 0);
    EXPECT_LE(queued, int(sandbox_limits::kMostQueuedSignals));
    EXPECT_EQ(found->value(QStringLiteral("signalRefusal")).toInt(0), EAGAIN);
    EXPECT_EQ(found->value(QStringLiteral("userNamespaces")).toInt(-1), 0);
    for (const char *attempt : {"namespaceRefusal", "cloneNamespace", "epollRefusal"})
        EXPECT_EQ(found->value(QLatin1String(attempt)).toInt(0), EPERM) << attempt;
    EXPECT_EQ(found->value(QStringLiteral("epollWatches")).toInt(-1), 0);
    // Asked last, in a child of its own, while the run still holds what it took.
    if (GetParam().namespaces) {
        EXPECT_TRUE(sandbox_kernel::userNamespacesAllowed());
    }
}

INSTANTIATE_TEST_SUITE_P(SandboxLauncher, EveryBuild, testing::ValuesIn(kBuilds),
                         [](const auto &info) { return std::string(info.param.name); });

// The control of the tests above: outside the sandbox the probe does signal the helper and change
// the user's files. (Whether the helper ends is left open: the probe's ptrace attach right after
// may take the signal before it is delivered.)
TEST_F(SandboxWalls, TheProbeUnsandboxedSignalsTheHelperAndChangesTheUsersFiles)
{
    const Helper helper;
    const UserFiles files(home.path());
    const TypedTerminal terminal;
    const SessionKey key;
    const FileDescriptor leftOpen(open("/dev/null", O_RDONLY | O_CLOEXEC));
    const DirectRun run
        = spawnDirectly(probeCommandLine(QStringList {QStringLiteral("--helper"), QString::number(helper.processId()),
                                             QStringLiteral("--truncate"), files.startUpFile,
                                             QStringLiteral("--read-terminal"), terminal.path, QStringLiteral("--key"),
                                             QString::number(key.id()), QStringLiteral("--lock"), files.startUpFile }
                            + files.probeOptions()),
            leftOpen.get());
    ASSERT_TRUE(run.waitStatus);
    const std::optional<QJsonObject> found = report();
    ASSERT_TRUE(found);
    for (const char *attempt : {"kill", "appendTo", "create", "renameOut", "truncateOnOpen", "terminalOpen",
             "terminalRead", "flock", "posixLock", "lease"})
        EXPECT_EQ(found->value(QLatin1String(attempt)).toInt(-1), 0) << attempt;
    if (key.isValid()) {
        EXPECT_EQ(found->value(QStringLiteral("keyRead")).toInt(-1), 0);
    }
    EXPECT_FALSE(files.untouched());
}

// A kernel that refuses both a user namespace and Landlock: nothing runs, so nothing is changed.
TEST_F(SandboxWalls, NothingRunsBehindTheFilterAlone)
{
    const Helper helper;
    const UserFiles files(home.path());
    const FileDescriptor leftOpen(open("/dev/null", O_RDONLY | O_CLOEXEC));
    const DirectRun run =
        launchDirectly(stand_in::testLauncher(QStringLiteral("no-namespaces-no-landlock")),
                       QStringList{QStringLiteral("--helper"), QString::number(helper.processId())} + files.probeOptions(),
                       leftOpen.get());
    EXPECT_EQ(run.status, QByteArray(1, sandbox_status::kFilterAlone));
    // The launcher made the report's file, but nothing wrote it.
    EXPECT_EQ(QFileInfo(reportPath()).size(), 0);
    EXPECT_TRUE(helper.isAlive());
    EXPECT_TRUE(files.untouched());
}

// A kernel that lets the user make a user namespace but refuses its set-up: the id maps, the
// mount namespace, the run folder in memory, or without Landlock the read-only mounts. The launcher
// goes on as without user namespaces, behind Landlock, and says so; where Landlock is missing too,
// nothing runs, and the refusal says that both walls were.
TEST_F(SandboxWalls, ANamespaceWhoseSetUpIsRefusedIsNoWallAndLandlockStands)
{
    struct Refusal {
        const char *launcher;
        bool landlock;
    };
    const Refusal refusals[] = {
        {"id-maps-refused", true},
        {"mount-namespace-refused", true},
        {"run-folder-in-memory-refused", true},
        {"id-maps-refused-no-landlock", false},
        {"read-only-mounts-refused-no-landlock", false},
    };
    const int abi = sandbox_kernel::landlockAbi();
    for (const Refusal &refusal : refusals) {
        SCOPED_TRACE(refusal.launcher);
        const UserFiles files(home.path());
        const FileDescriptor leftOpen(open("/dev/null", O_RDONLY | O_CLOEXEC));
        const DirectRun run = launchDirectly(stand_in::testLauncher(QString::fromLatin1(refusal.launcher)),
                                             files.probeOptions(), leftOpen.get());
        ASSERT_TRUE(run.waitStatus);
        if (refusal.landlock && abi > 0) {
            EXPECT_TRUE(WIFEXITED(*run.waitStatus) && WEXITSTATUS(*run.waitStatus) == 0);
            ASSERT_EQ(run.status.size(), 1);
            EXPECT_EQ(sandbox_status::wallsFromByte(run.status.front()),
                      (sandbox_status::Walls{.namespaces = false, .landlockAbi = abi, .filter = true}));
            const std::optional<QJsonObject> found = report();
            ASSERT_TRUE(found);
            for (const char *attempt : {"appendTo", "create", "renameOut"})
                EXPECT_NE(found->value(QLatin1String(attempt)).toInt(0), 0) << attempt;
        } else {
            EXPECT_EQ(run.status, QByteArray(1, sandbox_status::kFilterAlone));
            EXPECT_EQ(QFileInfo(reportPath()).size(), 0);
        }
        EXPECT_TRUE(files.untouched());
        ASSERT_TRUE(QDir(runFolder()).removeRecursively() && QDir(home.path()).mkdir(QStringLiteral("run")));
    }
}

// The network wall of a Landlock domain stands even for a socket made outside it.
TEST_F(SandboxWalls, ASocketHandedInCannotConnectUnderLandlock)
{
    if (sandbox_kernel::landlockAbi() < 4)
        GTEST_SKIP() << "the kernel's Landlock does not handle TCP (ABI " << sandbox_kernel::landlockAbi() << ")";
    if (!sandbox_kernel::userNamespacesAllowed())
        GTEST_SKIP() << "the kernel refuses this user a user namespace";
    Listener listener = Listener::tcp();
    const FileDescriptor handedIn(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const DirectRun run = launchDirectly(stand_in::testLauncher(QStringLiteral("keeps-descriptors")),
                                         {QStringLiteral("--leaked-socket"), QString::number(kHandedIn),
                                          QStringLiteral("--tcp-port"), QString::number(listener.port)},
                                         handedIn.get());
    ASSERT_TRUE(run.waitStatus);
    const std::optional<QJsonObject> found = report();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->value(QStringLiteral("leakedConnect")).toInt(-1), EACCES);
    EXPECT_FALSE(listener.wasReached());
}

} // namespace
