// SPDX-License-Identifier: GPL-3.0-or-later
#include "SandboxSteps.h"

#include <QuorvantisPlatform/linux/SandboxLauncherCommandLine.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

extern char **environ;

namespace sandbox_steps {
namespace {

void writeStatus(char status)
{
    while (write(sandbox_status::kDescriptor, &status, 1) < 0 && errno == EINTR) {
    }
}

} // namespace

std::optional<CommandLine> readCommandLine(int argc, char *argv[])
{
    CommandLine commandLine;
    int index = 1;
    while (index + 1 < argc && std::strcmp(argv[index], sandbox_command_line::kWritable) == 0) {
        commandLine.writableFolders.push_back(argv[index + 1]);
        index += 2;
    }
    if (index + 1 >= argc || std::strcmp(argv[index], sandbox_command_line::kEndOfOptions) != 0
        || argv[index + 1][0] != '/')
        return std::nullopt;
    commandLine.program = argv + index + 1;
    return commandLine;
}

bool takeStatusPipe()
{
    return fcntl(sandbox_status::kDescriptor, F_SETFD, FD_CLOEXEC) == 0;
}

bool closeInheritedDescriptors()
{
    return close_range(sandbox_status::kDescriptor + 1, ~0U, 0) == 0;
}

bool forbidNewPrivileges()
{
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0;
}

void refuseTheFilterAlone(const sandbox_status::Walls &walls)
{
    if (!walls.namespaces && walls.landlockAbi == 0)
        fail(sandbox_status::kFilterAlone);
}

void fail(char status)
{
    writeStatus(status);
    _exit(127);
}

void execProgram(const sandbox_status::Walls &walls, char *const program[])
{
    writeStatus(sandbox_status::wallsByte(walls));
    execve(program[0], program, environ);
    fail(sandbox_status::kExecFailed);
}

} // namespace sandbox_steps
