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

// The walls in force, each with what it keeps the program from where another could: "user and
// network namespaces, Landlock (ABI 7: files, signals), system-call filter".
QString wallsInForce(const sandbox_status::Walls &walls)
{
    QStringList names;
    if (walls.namespaces)
        names.append(sandbox_status::hasReadOnlyMounts(walls)
                         ? QStringLiteral("user, network and mount namespaces (files read-only but the run folder)")
                         : QStringLiteral("user and network namespaces"));
    if (walls.landlockAbi > 0)
        names.append(QStringLiteral("Landlock (ABI %1: files%2)")
                         .arg(walls.landlockAbi)
                         .arg(walls.landlockAbi >= 6 ? QStringLiteral(", signals") : QString()));
    if (walls.filter)
        names.append(QStringLiteral("system-call filter"));
    return names.join(QStringLiteral(", "));
}

// What the kernel refused of what the launcher tries.
QString wallsRefused(const sandbox_status::Walls &walls)
{
    QStringList names;
    if (!walls.namespaces)
        names.append(QStringLiteral("user namespaces (or their set-up)"));
    if (walls.landlockAbi == 0)
        names.append(QStringLiteral("Landlock"));
    return names.join(QStringLiteral(", "));
}

// Once per process: which walls the launcher could put up here.
void reportWalls(const sandbox_status::Walls &walls)
{
    static std::atomic_flag reported;
    if (reported.test_and_set())
        return;
    if (const QString refused = wallsRefused(walls); refused.isEmpty())
        qInfo("Recognizer sandbox: %s in force", qPrintable(wallsInForce(walls)));
    else
        qWarning("Recognizer sandbox: %s in force; the kernel refused %s", qPrintable(wallsInForce(walls)),
                 qPrintable(refused));
}

// Every time the launcher ran nothing, why.
void reportRefusal(char status)
{
    if (status == sandbox_status::kFilterAlone)
        qWarning("Recognizer sandbox: the kernel refused both a user namespace (or its set-up) and Landlock; the "
                 "recognizer does not run behind the system-call filter alone, which keeps neither the user's files "
                 "nor other processes from it");
    else
        qWarning("Recognizer sandbox: the launcher could not put up its walls; the recognizer does not run");
}

} // namespace

SandboxChild::SandboxChild(qint32 processId, FileDescriptor statusPipe, FileDescriptor lifeline)
    : m_processId(processId)
    , m_statusPipe(std::move(statusPipe))
    , m_lifeline(std::move(lifeline))
    , m_endNotifier(int(::syscall(SYS_pidfd_open, processId, 0)))
{
}

void SandboxChild::killGroup()
{
    killpg(m_processId, SIGKILL);
}

SandboxedChildState SandboxChild::poll()
{
    siginfo_t ended{};
    if (waitid(P_PID, id_t(m_processId), &ended, WEXITED | WNOHANG | WNOWAIT) != 0)
        return errno == EINTR ? SandboxedChildState{} : SandboxedChildState{.kind = SandboxedChildState::Kind::waitFailed};
    if (ended.si_pid == 0)
        return {};
    endGroup();
    int status = 0;
    while (waitpid(m_processId, &status, 0) < 0) {
        if (errno != EINTR)
            return {.kind = SandboxedChildState::Kind::waitFailed};
    }
    awaitEmptyGroup();
    m_lifeline.close();
    return outcome(status);
}

// The program has ended but is not reaped yet, so its process id, and with it its group's, is
// still taken: the kill reaches what the run started and nothing else. The filter keeps every
// process the program started in its group.
void SandboxChild::endGroup()
{
    killpg(m_processId, SIGKILL);
}

// Once the program is reaped, the group's id stays taken only while a member is left; members
// killed a moment ago are gone within a millisecond or two. A dead member that nobody reaps stays
// in the group, so the wait ends at a limit.
void SandboxChild::awaitEmptyGroup()
{
    constexpr int kMostMilliseconds = 100;
    for (int waited = 0; waited < kMostMilliseconds && killpg(m_processId, 0) == 0; ++waited)
        ::poll(nullptr, 0, 1);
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
    const std::optional<sandbox_status::Walls> walls =
        status.isEmpty() ? std::nullopt : sandbox_status::wallsFromByte(status.front());
    // Without a walls byte the launcher never reached the exec, whatever its exit status says. With
    // no byte at all it was killed before it got that far.
    if (!walls) {
        if (!status.isEmpty())
            reportRefusal(status.front());
        return {.kind = !status.isEmpty() && status.front() == sandbox_status::kFilterAlone
                    ? SandboxedChildState::Kind::sandboxRefused
                    : SandboxedChildState::Kind::sandboxFailed};
    }
    reportWalls(*walls);
    if (status.contains(sandbox_status::kExecFailed))
        return {.kind = SandboxedChildState::Kind::programFailed};
    const int code = WIFSIGNALED(waitStatus) ? 128 + WTERMSIG(waitStatus) : WEXITSTATUS(waitStatus);
    return {.kind = SandboxedChildState::Kind::exited, .exitCode = code};
}
