// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProcessGroupSpawn.h"

#include "ExecutionError.h"

#include <QuorvantisPlatform/linux/CStringList.h>

#include <QFile>

#include <cerrno>
#include <csignal>
#include <set>

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

// Starts a child with posix_spawn whose output goes into two pipes and which leads its own process
// group. The work has a fixed order: write ends numbered 1 or 2 are moved away, the child's
// descriptor steps are listed, signals and group are set, and the argument and environment lists
// are built last. The child carries out the descriptor steps in the order they were added, so
// installing the pipes must precede the closes. A SpawnDescription releases what was set up, on
// return and on a throw alike; the pipe ends in the request stay open here and remain the
// caller's.
extern char **environ;

namespace CLIRunner {
namespace {
// What a spawn sets up and must give back whatever happens: its file actions, its attributes and
// the duplicates of standard descriptors it made.
class SpawnDescription {
public:
    SpawnDescription() = default;
    // A copy would destroy the same actions and attributes and close the same descriptors a second
    // time.
    SpawnDescription(const SpawnDescription &) = delete;
    SpawnDescription &operator=(const SpawnDescription &) = delete;
    ~SpawnDescription()
    {
        // Only what was initialized may be destroyed. Each flag is set after its check, so a
        // failed initialization throws with the flag still false.
        if (m_hasActions)
            posix_spawn_file_actions_destroy(&actions);
        if (m_hasAttributes)
            posix_spawnattr_destroy(&attributes);
        for (const int duplicate : duplicates)
            ::close(duplicate);
    }

    void initializeActions()
    {
        checkPOSIX(posix_spawn_file_actions_init(&actions), QStringLiteral("initialize spawn file actions"));
        m_hasActions = true;
    }
    void initializeAttributes()
    {
        checkPOSIX(posix_spawnattr_init(&attributes), QStringLiteral("initialize spawn attributes"));
        m_hasAttributes = true;
    }

    posix_spawn_file_actions_t actions {};
    posix_spawnattr_t attributes {};
    std::vector<int> duplicates;

private:
    bool m_hasActions = false;
    bool m_hasAttributes = false;
};

// Descriptor 0 is left as this process has it, so only a failure to tell whether it is open ends
// the spawn: a closed one is no failure.
void inspectStandardInput()
{
    int flags = 0;
    do {
        flags = ::fcntl(STDIN_FILENO, F_GETFD);
    } while (flags == -1 && errno == EINTR);
    if (flags == -1 && errno != EBADF)
        throw PosixError::withoutSystemText(errno, QStringLiteral("Failed to inspect command standard input"));
}
}

void checkPOSIX(int code, const QString &operation)
{
    // The posix_spawn functions return their error number instead of setting errno, so the code is
    // passed in.
    if (code != 0)
        throw PosixError(code, QStringLiteral("Failed to ") + operation);
}

int nonStandardDescriptor(int descriptor, std::vector<int> &duplicates)
{
    if (descriptor != STDOUT_FILENO && descriptor != STDERR_FILENO)
        return descriptor;
    int duplicate = -1;
    do {
        // Takes the lowest free number from 3 up, so the duplicate can never be 1 or 2 itself.
        duplicate = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 3);
    } while (duplicate == -1 && errno == EINTR);
    if (duplicate == -1)
        throw PosixError(errno, QStringLiteral("Failed to duplicate command descriptor"));
    duplicates.push_back(duplicate);
    return duplicate;
}

pid_t spawnProcessGroup(const SpawnRequest &request)
{
    SpawnDescription description;
    // Installing one pipe as 1 or 2 must not overwrite the other pipe's write end before that one
    // is installed.
    const int standardOutput = nonStandardDescriptor(request.standardOutput.write, description.duplicates);
    // With standard output's write end at 2 and standard error's at 1, installing the first as 1
    // would destroy the second. Moved to 7 and 8, say, both can be installed in either order.
    const int standardError = nonStandardDescriptor(request.standardError.write, description.duplicates);

    description.initializeActions();
    // The copy made as 1 does not inherit close-on-exec, so it survives the exec although the
    // pipe's own ends do not.
    checkPOSIX(posix_spawn_file_actions_adddup2(&description.actions, standardOutput, STDOUT_FILENO),
               QStringLiteral("configure command stdout"));
    checkPOSIX(posix_spawn_file_actions_adddup2(&description.actions, standardError, STDERR_FILENO),
               QStringLiteral("configure command stderr"));
    // A set, because an end that was not moved appears twice and must be closed once: write ends 5
    // and 7 with read ends 4 and 6 give 4, 5, 6, 7.
    std::set<int> closing { request.standardOutput.read, request.standardError.read, request.standardOutput.write,
                            request.standardError.write, standardOutput, standardError };
    // By this step 1 and 2 are the installed pipes; closing them would lose the child's output.
    closing.erase(STDOUT_FILENO);
    closing.erase(STDERR_FILENO);
    for (const int descriptor : closing) {
        // A read end left at its default of -1 is refused here with EBADF.
        const int code = posix_spawn_file_actions_addclose(&description.actions, descriptor);
        if (code != 0)
            throw PosixError(code, QStringLiteral("Failed to close inherited command descriptor"));
    }
    // A pipe end can be numbered 0 when this process runs with standard input closed. The child
    // then closes it, and there is nothing to inspect.
    if (!closing.contains(STDIN_FILENO))
        inspectStandardInput();
    // Nothing above the three standard descriptors reaches the child.
    checkPOSIX(posix_spawn_file_actions_addclosefrom_np(&description.actions, 3),
               QStringLiteral("configure command process group"));

    description.initializeAttributes();
    sigset_t defaults;
    sigemptyset(&defaults);
    // An ignored signal stays ignored across exec, so without this a child of a process that
    // ignores SIGTERM would ignore it too.
    sigaddset(&defaults, SIGTERM);
    checkPOSIX(posix_spawnattr_setsigdefault(&description.attributes, &defaults),
               QStringLiteral("reset command termination signal"));
    sigset_t none;
    // The signal mask is inherited as well; an empty one keeps signals blocked in the calling
    // thread from staying blocked in the child.
    sigemptyset(&none);
    checkPOSIX(posix_spawnattr_setsigmask(&description.attributes, &none), QStringLiteral("unblock command signals"));
    // The signal and group settings take effect only through these flags.
    checkPOSIX(posix_spawnattr_setflags(&description.attributes,
                                        POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK),
               QStringLiteral("configure command process group"));
    // Group 0 stands for the child's own pid, so a signal sent to the negative pid also reaches
    // descendants that stayed in the group.
    checkPOSIX(posix_spawnattr_setpgroup(&description.attributes, 0),
               QStringLiteral("configure command process group leader"));

    const QByteArray executable = QFile::encodeName(request.executable);
    CStringList arguments;
    arguments.append(executable);
    for (const QString &argument : request.arguments)
        arguments.append(argument.toUtf8());
    CStringList environment;
    // An environment that is present but empty gives the child no variables, unlike an absent one,
    // which passes on this process's own.
    if (request.environment) {
        for (const QString &entry : request.environment->toStringList())
            environment.append(entry.toUtf8());
    }
    pid_t child = 0;
    checkPOSIX(posix_spawn(&child, executable.constData(), &description.actions, &description.attributes,
                           arguments.pointers(), request.environment ? environment.pointers() : environ),
               QStringLiteral("launch command"));
    // The child is not waited for here; the caller has to reap it.
    return child;
}
}
