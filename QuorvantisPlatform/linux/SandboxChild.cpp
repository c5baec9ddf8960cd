// SPDX-License-Identifier: GPL-3.0-or-later
#include "SandboxChild.h"

#include <QuorvantisPlatform/linux/SandboxStatus.h>

#include <QByteArray>
#include <QStringList>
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

// "user and network namespaces, Landlock (ABI 7), system-call filter"; `inForce` false names the
// walls missing instead.
QString wallNames(const sandbox_status::Walls &walls, bool inForce)
{
    QStringList names;
    if (walls.namespaces == inForce)
        names.append(QStringLiteral("user and network namespaces"));
    if ((walls.landlockAbi > 0) == inForce)
        names.append(inForce ? QStringLiteral("Landlock (ABI %1)").arg(walls.landlockAbi) : QStringLiteral("Landlock"));
    if (walls.filter == inForce)
        names.append(QStringLiteral("system-call filter"));
    return names.join(QStringLiteral(", "));
}

// Once per process: which walls the launcher could put up here, or that it refused to run behind
// the filter alone.
void reportWalls(const std::optional<sandbox_status::Walls> &walls)
{
    static std::atomic_flag reported;
    if (reported.test_and_set())
        return;
    if (!walls)
        qWarning("Recognizer sandbox: the kernel refused both a user namespace and Landlock; the recognizer "
                 "does not run behind the system-call filter alone");
    else if (walls->namespaces && walls->landlockAbi > 0 && walls->filter)
        qInfo("Recognizer sandbox: %s in force", qPrintable(wallNames(*walls, true)));
    else
        qWarning("Recognizer sandbox: %s in force; the kernel refused %s", qPrintable(wallNames(*walls, true)),
                 qPrintable(wallNames(*walls, false)));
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
    if (status.startsWith(sandbox_status::kFilterAlone))
        reportWalls(std::nullopt);
    const std::optional<sandbox_status::Walls> walls =
        status.isEmpty() ? std::nullopt : sandbox_status::wallsFromByte(status.front());
    // Without a walls byte the launcher never reached the exec, whatever its exit status says.
    if (!walls)
        return {.kind = SandboxedChildState::Kind::sandboxFailed};
    reportWalls(walls);
    if (status.contains(sandbox_status::kExecFailed))
        return {.kind = SandboxedChildState::Kind::programFailed};
    const int code = WIFSIGNALED(waitStatus) ? 128 + WTERMSIG(waitStatus) : WEXITSTATUS(waitStatus);
    return {.kind = SandboxedChildState::Kind::exited, .exitCode = code};
}
