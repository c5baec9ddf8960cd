// SPDX-License-Identifier: GPL-3.0-or-later
#include "SandboxChild.h"

#include <QuorvantisPlatform/linux/SandboxStatus.h>

#include <QByteArray>
#include <QStringList>
#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <memory>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// How long the processes of a killed run are given to die. Each dies within a millisecond or two
// of its kill on an idle machine; this is for a heavily loaded one, and for a call that waits on a
// slow disk, which a kill does not cut short.
constexpr std::chrono::milliseconds kMostGroupEnd{5000};
// How often a member that cannot be watched through a process descriptor is looked at again.
constexpr std::chrono::milliseconds kUnwatchedMemberStep{10};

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

// A process of a killed run's group not seen to die yet: its descriptor is readable once it has
// died, and invalid where none could be opened.
struct GroupMember {
    pid_t processId;
    FileDescriptor ended;
};

// The processes of group `group` not seen to die yet. A process id is read as a member only
// while it is in the group after its descriptor was opened: a number taken by another process in
// between is not the member's.
std::vector<GroupMember> liveMembers(pid_t group)
{
    std::vector<GroupMember> alive;
    const std::unique_ptr<DIR, int (*)(DIR *)> processes(opendir("/proc"), closedir);
    if (!processes)
        return alive;
    while (const dirent *entry = readdir(processes.get())) {
        char *end = nullptr;
        const long number = std::strtol(entry->d_name, &end, 10);
        const auto processId = pid_t(number);
        if (number <= 0 || *end != '\0' || getpgid(processId) != group)
            continue;
        FileDescriptor ended(int(::syscall(SYS_pidfd_open, processId, 0)));
        if ((!ended.isValid() && errno == ESRCH) || getpgid(processId) != group)
            continue;
        pollfd died{.fd = ended.get(), .events = POLLIN, .revents = 0};
        if (ended.isValid() && ::poll(&died, 1, 0) == 1)
            continue;
        alive.push_back({.processId = processId, .ended = std::move(ended)});
    }
    return alive;
}

void reportSurvivors(const std::vector<GroupMember> &alive)
{
    QStringList processIds;
    for (const GroupMember &member : alive)
        processIds.append(QString::number(member.processId));
    qWarning("Recognizer sandbox: processes the run started had not been seen to die %lld s after they were killed: %s",
             static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(kMostGroupEnd).count()),
             qPrintable(processIds.join(QStringLiteral(", "))));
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
    awaitGroupEnd();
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

// Once the program is reaped, the group's id stays taken while a member is left, dead or alive.
// Every member was killed before the reap, but a killed process dies only once it runs again and
// its current call returns: on a loaded machine, or in a call that waits for a busy disk, that can
// take well over a moment. So the run has ended once each member has died (a dead one that nobody
// has reaped yet holds nothing but its process id), or at kMostGroupEnd, where what is still
// alive is logged.
void SandboxChild::awaitGroupEnd()
{
    const auto deadline = std::chrono::steady_clock::now() + kMostGroupEnd;
    for (;;) {
        if (killpg(m_processId, 0) != 0 && errno == ESRCH)
            return;
        const std::vector<GroupMember> alive = liveMembers(m_processId);
        if (alive.empty())
            return;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            reportSurvivors(alive);
            return;
        }
        // A member without a process descriptor is looked at again after a short while.
        std::vector<pollfd> ended;
        bool unwatched = false;
        for (const GroupMember &member : alive) {
            ended.push_back({.fd = member.ended.get(), .events = POLLIN, .revents = 0});
            unwatched = unwatched || !member.ended.isValid();
        }
        const auto wait = unwatched ? std::min(left, kUnwatchedMemberStep) : left;
        ::poll(ended.data(), nfds_t(ended.size()), int(wait.count()));
    }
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
