// SPDX-License-Identifier: GPL-3.0-or-later
// quorvantis-library-load-once FOLDER: reads the Library of FOLDER as a launch does, once, in a
// process of its own whose memory nothing touched before, and prints one JSON line: the time the
// read took and the processor time the process spent on it (every thread's), the entries read, and
// the resident size before it, at its peak and after it (with the Library still held).
#include "ResidentMemory.h"

#include <QuorvantisProduct/driver/LibraryArchive.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <ctime>

namespace {
// The processor time of every thread of the process so far, in nanoseconds.
qint64 processorNanoseconds()
{
    timespec spent {};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &spent);
    return qint64(spent.tv_sec) * 1'000'000'000 + spent.tv_nsec;
}
}

int main(int argc, char **argv)
{
    const QCoreApplication application(argc, argv);
    if (argc != 2) {
        std::fputs("usage: quorvantis-library-load-once FOLDER\n", stderr);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const qint64 before = statusKiB("VmRSS");
    const qint64 processorBefore = processorNanoseconds();
    QElapsedTimer timer;
    timer.start();
    const std::optional<LibraryArchive> archive = LibraryArchive::read(folder);
    const qint64 nanoseconds = timer.nsecsElapsed();
    const qint64 processor = processorNanoseconds() - processorBefore;
    std::printf("{\"milliseconds\":%.3f,\"processorMilliseconds\":%.3f,\"recordings\":%lld,\"residentBeforeKiB\":%lld,"
                "\"peakKiB\":%lld,\"residentAfterKiB\":%lld}\n",
                double(nanoseconds) / 1e6, double(processor) / 1e6,
                archive ? static_cast<long long>(archive->recordings.size()) : -1LL,
                static_cast<long long>(before), static_cast<long long>(statusKiB("VmHWM")),
                static_cast<long long>(statusKiB("VmRSS")));
    return archive ? 0 : 1;
}
