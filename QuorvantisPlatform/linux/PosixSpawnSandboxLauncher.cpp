// SPDX-License-Identifier: GPL-3.0-or-later
#include "PosixSpawnSandboxLauncher.h"

#include <QuorvantisPlatform/linux/CStringList.h>
#include <QuorvantisPlatform/linux/SandboxChild.h>
#include <QuorvantisPlatform/linux/SandboxLauncherCommandLine.h>
#include <QuorvantisPlatform/linux/SandboxLifeline.h>
#include <QuorvantisPlatform/linux/SandboxStatus.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The spawn description: standard streams on /dev/null, the status pipe on descriptor 3, the
// lifeline on descriptor 4 and nothing above it, the run folder, a new session (so no controlling
// terminal) and with it a new process group, default signal handling.
class SpawnDescription {
public:
    SpawnDescription() = default;
    SpawnDescription(const SpawnDescription &) = delete;
    SpawnDescription &operator=(const SpawnDescription &) = delete;
    // Releases just what was initialised, as prepare() may have failed between the two.
    ~SpawnDescription()
    {
        if (m_hasActions)
            posix_spawn_file_actions_destroy(&m_actions);
        if (m_hasAttributes)
            posix_spawnattr_destroy(&m_attributes);
    }

    // Fills the description once per object; false if any step failed, and then it must not be
    // used for a spawn. The descriptors passed in must lie above the lifeline's number.
    bool prepare(int statusWriteEnd, int lifelineReadEnd, const QByteArray &workingDirectory)
    {
        m_hasActions = posix_spawn_file_actions_init(&m_actions) == 0;
        m_hasAttributes = posix_spawnattr_init(&m_attributes) == 0;
        if (!m_hasActions || !m_hasAttributes)
            return false;
        // A signal mask survives exec, so without an empty one the launcher would start with
        // whatever the calling thread blocks.
        sigset_t noSignals;
        sigemptyset(&noSignals);
        sigset_t defaults;
        sigemptyset(&defaults);
        // An ignored signal stays ignored across exec, unlike one with a handler, so SIGPIPE is
        // put back to its default by name.
        sigaddset(&defaults, SIGPIPE);
        // The mask and the default set take effect only if their flags are given here.
        const short flags = POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
        // The child carries out the file actions in the order added. The two copies must come
        // before the closing from 5 upwards, which then removes the originals and anything else
        // open there.
        return posix_spawn_file_actions_addopen(&m_actions, 0, "/dev/null", O_RDONLY, 0) == 0
            && posix_spawn_file_actions_addopen(&m_actions, 1, "/dev/null", O_WRONLY, 0) == 0
            && posix_spawn_file_actions_addopen(&m_actions, 2, "/dev/null", O_WRONLY, 0) == 0
            && posix_spawn_file_actions_adddup2(&m_actions, statusWriteEnd, sandbox_status::kDescriptor) == 0
            && posix_spawn_file_actions_adddup2(&m_actions, lifelineReadEnd, sandbox_lifeline::kDescriptor) == 0
            && posix_spawn_file_actions_addchdir_np(&m_actions, workingDirectory.constData()) == 0
            && posix_spawn_file_actions_addclosefrom_np(&m_actions, sandbox_lifeline::kDescriptor + 1) == 0
            && posix_spawnattr_setsigmask(&m_attributes, &noSignals) == 0
            && posix_spawnattr_setsigdefault(&m_attributes, &defaults) == 0
            && posix_spawnattr_setflags(&m_attributes, flags) == 0;
    }

    const posix_spawn_file_actions_t *actions() const { return &m_actions; }
    const posix_spawnattr_t *attributes() const { return &m_attributes; }

private:
    posix_spawn_file_actions_t m_actions{};
    posix_spawnattr_t m_attributes{};
    bool m_hasActions = false;
    bool m_hasAttributes = false;
};

// Owns both ends, so an early return leaves neither open.
struct Pipe {
    FileDescriptor readEnd;
    FileDescriptor writeEnd;
};

// `end` moved above the lifeline's descriptor, so that its copy onto the status pipe's or the
// lifeline's number is a real dup2 that clears close-on-exec, and neither copy overwrites the other.
bool movedAboveTheLauncherDescriptors(FileDescriptor &end)
{
    // A process with little open may well get 3 and 4 from pipe2. A launcher end on 4 is
    // duplicated to 5 or higher; the other end can stay low, as the copies replace it in the child
    // alone.
    if (end.get() > sandbox_lifeline::kDescriptor)
        return true;
    end = FileDescriptor(fcntl(end.get(), F_DUPFD_CLOEXEC, sandbox_lifeline::kDescriptor + 1));
    return end.isValid();
}

// Both ends close-on-exec, so no other child started meanwhile inherits them; `launcherEnd` is the
// end the launcher gets.
std::optional<Pipe> openPipe(FileDescriptor Pipe::*launcherEnd)
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return std::nullopt;
    Pipe pipe{FileDescriptor(ends[0]), FileDescriptor(ends[1])};
    if (!movedAboveTheLauncherDescriptors(pipe.*launcherEnd))
        return std::nullopt;
    return pipe;
}

// The read end is non-blocking, so looking for a status cannot stall this process. The two ends of
// a pipe have separate status flags, so the launcher's write end still blocks.
std::optional<Pipe> openStatusPipe()
{
    std::optional<Pipe> pipe = openPipe(&Pipe::writeEnd);
    if (pipe && fcntl(pipe->readEnd.get(), F_SETFL, O_NONBLOCK) != 0)
        return std::nullopt;
    return pipe;
}

} // namespace

QString PosixSpawnSandboxLauncher::installedLauncherPath()
{
    // The link gives the real path of the running executable, whatever the current folder or the
    // name it was started by. For /usr/bin/app the result is
    // /usr/libexec/quorvantis/quorvantis-sandbox-launcher.
    const QString executableFolder = QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
    return QDir::cleanPath(executableFolder + QStringLiteral("/../libexec/quorvantis/quorvantis-sandbox-launcher"));
}

PosixSpawnSandboxLauncher::PosixSpawnSandboxLauncher(QString launcherPath, QStringList sharedWritableFolders)
    : m_launcherPath(std::move(launcherPath))
    , m_sharedWritableFolders(std::move(sharedWritableFolders))
{
}

bool PosixSpawnSandboxLauncher::isAvailable() const
{
    // Execute permission on a folder means it may be searched, so access() alone would accept one;
    // hence the test for a regular file.
    const QByteArray path = QFile::encodeName(m_launcherPath);
    struct stat status {};
    return stat(path.constData(), &status) == 0 && S_ISREG(status.st_mode) && access(path.constData(), X_OK) == 0;
}

// Builds the launcher's command line, opens the two pipes, spawns, and hands this process's pipe
// ends to the returned SandboxChild. The working folder is entered before the exec, so a relative
// launcher path would be looked up from there.
SandboxedStart PosixSpawnSandboxLauncher::start(const SandboxedCommand &command)
{
    const QByteArray launcher = QFile::encodeName(m_launcherPath);
    CStringList arguments;
    arguments.append(launcher);
    if (command.useGPU)
        arguments.append(QByteArray(sandbox_command_line::kGpu));
    // The working folder comes first and is always writable, even with no shared folders.
    for (const QString &folder : QStringList{command.workingDirectory} + m_sharedWritableFolders) {
        arguments.append(QByteArray(sandbox_command_line::kWritable));
        arguments.append(QFile::encodeName(folder));
    }
    for (const QString &output : command.outputFiles) {
        arguments.append(QByteArray(sandbox_command_line::kOutput));
        arguments.append(QFile::encodeName(output));
    }
    // Separates the launcher's own options from the program and its arguments, which follow
    // unchanged in order.
    arguments.append(QByteArray(sandbox_command_line::kEndOfOptions));
    arguments.append(QFile::encodeName(command.program));
    for (const QString &argument : command.arguments)
        arguments.append(argument.toUtf8());
    // Holds just the command's variables; nothing of this process's own environment is added.
    CStringList environment;
    for (const QString &variable : command.environment)
        environment.append(variable.toUtf8());

    std::optional<Pipe> status = openStatusPipe();
    std::optional<Pipe> lifeline = openPipe(&Pipe::readEnd);
    SpawnDescription description;
    // Both pipes are tested before they are dereferenced; on failure whatever was opened closes on
    // return.
    if (!status || !lifeline
        || !description.prepare(status->writeEnd.get(), lifeline->readEnd.get(),
                                QFile::encodeName(command.workingDirectory)))
        return {.failure = SandboxedStart::Failure::program};
    pid_t child = 0;
    // posix_spawn returns its error instead of setting errno, so the result itself is compared.
    const int spawned = posix_spawn(&child, launcher.constData(), description.actions(), description.attributes(),
                                    arguments.pointers(), environment.pointers());
    // Only the launcher may hold the status pipe's write end, so that the pipe ends when the program
    // starts, and only its run guard the lifeline's read end.
    status->writeEnd.close();
    lifeline->readEnd.close();
    if (spawned != 0)
        return {.failure = SandboxedStart::Failure::program};
    // The child object takes over the lifeline's write end; closing that end is what tells the run
    // to finish.
    return {.child = std::make_unique<SandboxChild>(child, std::move(status->readEnd), std::move(lifeline->writeEnd))};
}
