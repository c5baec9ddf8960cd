// SPDX-License-Identifier: GPL-3.0-or-later
#include "SandboxSteps.h"
#include "SystemCalls.h"
#include "Texts.h"

#include <linux/errno.h>
#include <linux/fcntl.h>
#include <linux/prctl.h>

#include <iterator>

namespace sandbox_steps {
namespace {

// A name of a folder's own entry: neither empty, nor "." or "..", nor with a slash.
bool isPlainName(const char *name)
{
    // The loop below would pass all three of these names, as none of them holds a slash.
    if (isText(name, "") || isText(name, ".") || isText(name, ".."))
        return false;
    for (; *name != '\0'; ++name) {
        if (*name == '/')
            return false;
    }
    return true;
}

void writeStatus(char status)
{
    // A signal may interrupt the write before the byte is out, so only EINTR repeats it; any other
    // error is dropped.
    while (systemCall(__NR_write, sandbox_status::kDescriptor, &status, 1) == -EINTR) {
    }
}

} // namespace

std::optional<CommandLine> readCommandLine(int argc, char *argv[])
{
    CommandLine commandLine;
    int index = 1;
    if (index < argc && isText(argv[index], sandbox_command_line::kGpu)) {
        commandLine.gpu = true;
        ++index;
    }
    // Options count only in this order: GPU, writable folders, outputs. One out of place, or
    // lacking its value, stops the loops and fails the final check.
    while (index + 1 < argc && isText(argv[index], sandbox_command_line::kWritable)) {
        // Tested before the store, so that one folder too many is refused instead of written past
        // the array.
        if (commandLine.writableFolderCount == std::size(commandLine.writableFolderList))
            return std::nullopt;
        commandLine.writableFolderList[commandLine.writableFolderCount++] = argv[index + 1];
        index += 2;
    }
    while (index + 1 < argc && isText(argv[index], sandbox_command_line::kOutput)) {
        if (commandLine.outputCount == std::size(commandLine.outputList) || !isPlainName(argv[index + 1]))
            return std::nullopt;
        commandLine.outputList[commandLine.outputCount++] = argv[index + 1];
        index += 2;
    }
    if (commandLine.writableFolderCount == 0 || index + 1 >= argc || !isText(argv[index], sandbox_command_line::kEndOfOptions) || argv[index + 1][0] != '/')
        return std::nullopt;
    // Points into argv, whose closing null pointer ends the list for execve. With one writable
    // folder and no other option, index stops at 3 and the program is argv[4].
    commandLine.program = argv + index + 1;
    return commandLine;
}

bool takeStatusPipe()
{
    // fcntl fails on a descriptor that is not open, so this call is also the test for the pipe.
    return systemCall(__NR_fcntl, sandbox_status::kDescriptor, F_SETFD, FD_CLOEXEC) == 0;
}

bool closeInheritedDescriptors()
{
    return systemCall(__NR_close_range, sandbox_lifeline::kDescriptor + 1, ~0U, 0) == 0;
}

bool forbidNewPrivileges()
{
    return systemCall(__NR_prctl, PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0;
}

void refuseTheFilterAlone(const sandbox_status::Walls &walls)
{
    if (!walls.namespaces && walls.landlockAbi == 0)
        fail(sandbox_status::kFilterAlone);
}

void fail(char status)
{
    writeStatus(status);
    exitProcess(127);
}

void execProgram(const sandbox_status::Walls &walls, char *const program[], char *const environment[])
{
    // Sent first, since a successful exec leaves no launcher code to send it; a failed one adds a
    // second byte.
    writeStatus(sandbox_status::wallsByte(walls));
    systemCall(__NR_execve, program[0], program, environment);
    fail(sandbox_status::kExecFailed);
}

} // namespace sandbox_steps
