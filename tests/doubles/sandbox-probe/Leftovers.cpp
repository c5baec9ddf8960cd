// SPDX-License-Identifier: GPL-3.0-or-later
#include "Leftovers.h"

#include <QJsonArray>

#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The argument, and so the system call in it, is evaluated before errno is read here; 0 stands for
// success.
int leftoverOutcome(int returned)
{
    return returned < 0 ? errno : 0;
}

// The child reports its two outcomes on `report` before it waits.
pid_t forkGroupLeaver(int report)
{
    const pid_t child = fork();
    if (child != 0)
        return child;
    // Braces fix the order: setsid() first. Where it succeeds the child leads a session, and
    // setpgid() then fails with EPERM, so an unhindered run reports {0, EPERM}.
    const int outcomes[] = {leftoverOutcome(setsid()), leftoverOutcome(setpgid(0, 0))};
    if (write(report, outcomes, sizeof outcomes) != sizeof outcomes)
        _exit(1);
    close(report);
    for (;;)
        pause();
}

pid_t forkExchanger(const QByteArray &outside)
{
    // A failed open() hands -1 to close(), which fails too, so one test covers both.
    if (mkdir("swap", 0700) != 0 || close(open("swap/kept", O_CREAT | O_WRONLY | O_CLOEXEC, 0600)) != 0
        || symlink(outside.constData(), "link") != 0)
        return -1;
    const pid_t child = fork();
    if (child != 0)
        return child;
    // The exchange is atomic: both names exist throughout, and "swap" is by turns the folder and
    // the symlink to `outside`.
    for (;;)
        syscall(SYS_renameat2, AT_FDCWD, "swap", AT_FDCWD, "link", RENAME_EXCHANGE);
}

// "kept", mode 0300, holding a copy of the run's audio and "locked", a folder of mode 0.
int keepCopy()
{
    // Write and search without read: entries can be made by name, but the folder cannot be listed.
    if (mkdir("kept", 0300) != 0)
        return errno;
    const int copy = open("kept/input.wav", O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (copy < 0)
        return errno;
    const bool written = write(copy, "RIFF", 4) == 4;
    close(copy);
    return !written ? EIO : mkdir("kept/locked", 0) != 0 ? errno : 0;
}

} // namespace

QJsonObject leaveProcessesBehind(const QByteArray &outside)
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return {};
    const pid_t leaver = forkGroupLeaver(ends[1]);
    // Without this the read below would never see the end of the pipe if the child died before
    // reporting; the outcomes then stay -1.
    close(ends[1]);
    int outcomes[2] = {-1, -1};
    const bool reported = read(ends[0], outcomes, sizeof outcomes) == sizeof outcomes;
    close(ends[0]);
    const pid_t exchanger = forkExchanger(outside);
    return {{QStringLiteral("keptCopy"), keepCopy()},
            {QStringLiteral("setsid"), reported ? outcomes[0] : -1},
            {QStringLiteral("setpgid"), reported ? outcomes[1] : -1},
            {QStringLiteral("survivors"), QJsonArray{leaver, exchanger}}};
}
