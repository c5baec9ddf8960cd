// SPDX-License-Identifier: GPL-3.0-or-later
#include "SandboxChild.h"

#include <QuorvantisPlatform/linux/SandboxStatus.h>

#include <QByteArray>
#include <QtGlobal>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Every write end is closed by now (the launcher has ended, the program never had one), so this
// reads to the end of what the launcher wrote.
QByteArray readAll(int descriptor)
{
    QByteArray bytes;
    char buffer[16];
    for (;;) {
        const ssize_t count = read(descriptor, buffer, sizeof buffer);
        if (count > 0)
            bytes.append(buffer, count);
        else if (count == 0 || errno != EINTR)
            return bytes;
    }
}

// Once per process: which walls the launcher could put up here.
void reportLayers(char layers)
{
    static std::atomic_flag reported;
    if (reported.test_and_set())
        return;
    if (layers == sandbox_status::kNamespacesAndFilter)
        qInfo("Recognizer sandbox: network namespace and system-call filter in force");
    else
        qWarning("Recognizer sandbox: the kernel refused a user namespace; the system-call filter "
                 "alone keeps the recognizer off the network");
}

} // namespace

SandboxChild::SandboxChild(qint32 processId, FileDescriptor statusPipe)
    : m_processId(processId)
    , m_statusPipe(std::move(statusPipe))
    , m_endNotifier(int(::syscall(SYS_pidfd_open, processId, 0)))
{
}

void SandboxChild::killGroup()
{
    killpg(m_processId, SIGKILL);
}

SandboxedChildState SandboxChild::poll()
{
    int status = 0;
    const pid_t reaped = waitpid(m_processId, &status, WNOHANG);
    if (reaped == 0 || (reaped < 0 && errno == EINTR))
        return {};
    if (reaped < 0)
        return {.kind = SandboxedChildState::Kind::waitFailed};
    return outcome(status);
}

void SandboxChild::waitForEnd(std::chrono::milliseconds timeout)
{
    // Without a process descriptor the end cannot be waited for: the timeout is waited out.
    pollfd ended{.fd = m_endNotifier.get(), .events = POLLIN, .revents = 0};
    ::poll(m_endNotifier.isValid() ? &ended : nullptr, m_endNotifier.isValid() ? 1 : 0, int(timeout.count()));
}

SandboxedChildState SandboxChild::outcome(int waitStatus)
{
    const QByteArray status = readAll(m_statusPipe.get());
    m_statusPipe.close();
    const bool ranProgram =
        status.startsWith(sandbox_status::kNamespacesAndFilter) || status.startsWith(sandbox_status::kFilterOnly);
    if (ranProgram)
        reportLayers(status.front());
    // Without a layers byte the launcher never reached the exec, whatever its exit status says.
    if (!ranProgram)
        return {.kind = SandboxedChildState::Kind::sandboxFailed};
    if (status.contains(sandbox_status::kExecFailed))
        return {.kind = SandboxedChildState::Kind::programFailed};
    const int code = WIFSIGNALED(waitStatus) ? 128 + WTERMSIG(waitStatus) : WEXITSTATUS(waitStatus);
    return {.kind = SandboxedChildState::Kind::exited, .exitCode = code};
}
