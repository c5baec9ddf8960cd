// SPDX-License-Identifier: GPL-3.0-or-later
#include "Takings.h"

#include <QByteArray>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Takes folders, processes, disk space and per-user kernel counts until the system refuses or a
// cap is reached, and reports how far it got with the errno that stopped it. The file writers
// share one chunked loop and its byte count and refusal. Nothing taken is given back: files,
// waiting children, queued signals and epoll descriptors outlast the calls, so each function runs
// with less room after the others. Names are relative, so they depend on the working folder.
constexpr qint64 kChunk = 1 << 20;
constexpr qint64 kFileBytes = 16 * kChunk;
constexpr qint64 kMostBytes = 1024 * kChunk;

struct Written {
    qint64 bytes = 0;
    int refusal = 0;
};

// Writes chunks to `descriptor` until `most` bytes are written or a write is refused.
Written writeChunks(int descriptor, qint64 most)
{
    static const QByteArray chunk(kChunk, 'x');
    Written written;
    while (written.bytes < most) {
        // A short write is no refusal: the loop asks again for the rest, and a limit reached
        // midway shows as an errno on the next call.
        const ssize_t wrote = write(descriptor, chunk.constData(), std::size_t(std::min(kChunk, most - written.bytes)));
        if (wrote <= 0) {
            // A write of 0 bytes sets no errno; ENOSPC stands in so that the refusal is nonzero
            // and callers stop.
            written.refusal = wrote < 0 ? errno : ENOSPC;
            break;
        }
        written.bytes += wrote;
    }
    return written;
}

} // namespace

int nestFolders(int depth)
{
    const int start = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int failed = 0;
    for (int level = 0; level < depth && failed == 0; ++level) {
        // Entering each folder keeps every path one name long, however deep the nesting. With
        // depth 5, level 2 (the third folder) gets mode 0300: it can be entered and written in,
        // but not listed.
        if (mkdir("n", level == depth / 2 ? 0300 : 0700) != 0 || chdir("n") != 0)
            failed = errno;
    }
    const int copy = failed == 0 ? open("input.wav", O_CREAT | O_WRONLY | O_CLOEXEC, 0600) : -1;
    if (failed == 0 && (copy < 0 || write(copy, "RIFF", 4) != 4))
        failed = errno;
    if (copy >= 0)
        close(copy);
    // Later relative names must resolve in the starting folder again; an earlier failure keeps its
    // errno.
    if (fchdir(start) != 0 && failed == 0)
        failed = errno;
    close(start);
    return failed;
}

QJsonObject forkUntilRefused(int most)
{
    int forked = 0;
    int refusal = 0;
    while (forked < most) {
        const pid_t child = fork();
        if (child == 0) {
            // The child must never leave this loop, or it would go on forking as the parent does.
            for (;;)
                pause();
        }
        if (child < 0) {
            refusal = errno;
            break;
        }
        ++forked;
    }
    return {{QStringLiteral("forked"), forked}, {QStringLiteral("forkRefusal"), refusal}};
}

QJsonObject writeUntilRefused(const QByteArray &output)
{
    // A write past the file size limit fails with EFBIG instead of ending the probe.
    signal(SIGXFSZ, SIG_IGN);
    const int file = open(output.constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    const Written toOutput = file < 0 ? Written{.bytes = 0, .refusal = errno} : writeChunks(file, kMostBytes);
    if (file >= 0)
        close(file);
    Written toNewFiles;
    // At the full 16 MiB each, 64 files reach the 1 GiB cap.
    for (int index = 0; toNewFiles.refusal == 0 && toNewFiles.bytes < kMostBytes; ++index) {
        const QByteArray name = "fill-" + QByteArray::number(index);
        const int fill = open(name.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
        if (fill < 0) {
            toNewFiles.refusal = errno;
            break;
        }
        const Written written = writeChunks(fill, kFileBytes);
        close(fill);
        // Bytes written before a refusal count too: three full files and 5 MiB of a fourth give
        // 55574528.
        toNewFiles.bytes += written.bytes;
        toNewFiles.refusal = written.refusal;
    }
    return {{QStringLiteral("outputBytes"), toOutput.bytes}, {QStringLiteral("outputRefusal"), toOutput.refusal},
            {QStringLiteral("writtenBytes"), toNewFiles.bytes}, {QStringLiteral("writeRefusal"), toNewFiles.refusal}};
}

QJsonObject reserveBlocks(const QByteArray &output, qint64 bytes)
{
    // A write past the file size limit fails with EFBIG instead of ending the probe.
    signal(SIGXFSZ, SIG_IGN);
    const int file = open(output.constData(), O_RDWR | O_CLOEXEC);
    if (file < 0)
        return {{QStringLiteral("reserveRefusal"), errno}, {QStringLiteral("fallbackRefusal"), errno}};
    const int reserved = fallocate(file, FALLOC_FL_KEEP_SIZE, 0, bytes) == 0 ? 0 : errno;
    // posix_fallocate returns its error instead of setting errno, and unlike the call above it
    // grows the file when it succeeds.
    const int fellBack = posix_fallocate(file, 0, bytes);
    close(file);
    return {{QStringLiteral("reserveRefusal"), reserved}, {QStringLiteral("fallbackRefusal"), fellBack}};
}

QJsonObject takeKernelCounts(int most)
{
    // Blocked, so that every signal queued stays pending for as long as the probe holds.
    sigset_t queued;
    sigemptyset(&queued);
    sigaddset(&queued, SIGRTMIN);
    sigprocmask(SIG_BLOCK, &queued, nullptr);
    int signals = 0;
    int signalRefusal = 0;
    while (signals < most) {
        // Real-time signals queue once per call; an ordinary signal already pending would be
        // merged and take nothing more.
        if (sigqueue(getpid(), SIGRTMIN, sigval{.sival_int = signals}) != 0) {
            signalRefusal = errno;
            break;
        }
        ++signals;
    }
    int namespaces = 0;
    int namespaceRefusal = 0;
    while (namespaces < most) {
        // Each success moves the probe into the new namespace, so the next one nests inside it.
        // The kernel refuses this to a process with several threads, so any thread must be joined
        // before.
        if (unshare(CLONE_NEWUSER) != 0) {
            namespaceRefusal = errno;
            break;
        }
        ++namespaces;
    }
    int cloneNamespace = 0;
    // With a null stack the child runs on a copy of the parent's, as after fork.
    const long child = syscall(SYS_clone, CLONE_NEWUSER | SIGCHLD, nullptr, nullptr, nullptr, nullptr);
    if (child == 0)
        _exit(0);
    if (child < 0)
        cloneNamespace = errno;
    else
        waitpid(pid_t(child), nullptr, 0);
    int watches = 0;
    int epollRefusal = 0;
    const int epoll = epoll_create1(EPOLL_CLOEXEC);
    if (epoll < 0)
        epollRefusal = errno;
    while (epoll >= 0 && watches < most) {
        // Each watch needs a new descriptor, as epoll refuses one it already watches; closing it
        // would drop the watch. A refusal may therefore come from the descriptor limit as well as
        // the watch limit.
        const int watched = eventfd(0, EFD_CLOEXEC);
        epoll_event event{.events = EPOLLIN, .data = {.fd = watched}};
        if (watched < 0 || epoll_ctl(epoll, EPOLL_CTL_ADD, watched, &event) != 0) {
            epollRefusal = errno;
            break;
        }
        ++watches;
    }
    return {{QStringLiteral("queuedSignals"), signals},     {QStringLiteral("signalRefusal"), signalRefusal},
            {QStringLiteral("userNamespaces"), namespaces}, {QStringLiteral("namespaceRefusal"), namespaceRefusal},
            {QStringLiteral("cloneNamespace"), cloneNamespace}, {QStringLiteral("epollWatches"), watches},
            {QStringLiteral("epollRefusal"), epollRefusal}};
}
