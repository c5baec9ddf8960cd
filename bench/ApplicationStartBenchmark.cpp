// SPDX-License-Identifier: GPL-3.0-or-later
// The whole application as a user starts it on the test desktop (scripts/ci-services): from the
// process's start to its main window on screen, in normal mode with a state folder of its own;
// then its resident memory after 30 s of idling and the processor time it takes over the next 60 s.
#include <QuorvantisPlatform/linux/X11Display.h>

#include <tests/support/ApplicationProcess.h>
#include <tests/support/ProcessorTime.h>

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <benchmark/benchmark.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <unistd.h>

namespace {
const QString kApplication = QStringLiteral(QUORVANTIS_APP);

// The `_NET_WM_PID` of `window`, or 0.
unsigned long windowPid(Display *display, Window window)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char *data = nullptr;
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data)
            != Success
        || !data)
        return 0;
    const unsigned long pid = count == 1 && format == 32 ? *reinterpret_cast<unsigned long *>(data) : 0;
    XFree(data);
    return pid;
}

// Whether a viewable top-level window (below the window manager's frames) of `pid` is titled
// "Quorvantis".
bool showsMainWindow(Display *display, Window parent, unsigned long pid, int depth = 0)
{
    Window root = 0;
    Window parentOfParent = 0;
    Window *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, parent, &root, &parentOfParent, &children, &count))
        return false;
    bool found = false;
    for (unsigned int index = 0; index < count && !found; ++index) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, children[index], &attributes) || attributes.map_state != IsViewable)
            continue;
        char *name = nullptr;
        if (windowPid(display, children[index]) == pid && XFetchName(display, children[index], &name) && name) {
            found = qstrcmp(name, "Quorvantis") == 0;
        }
        if (name)
            XFree(name);
        if (!found && depth < 2)
            found = showsMainWindow(display, children[index], pid, depth + 1);
    }
    if (children)
        XFree(children);
    return found;
}

// Processor time of `pid` in seconds (user and system), from /proc.
double processorSeconds(qint64 pid)
{
    const qint64 ticks = processorTicks(pid);
    return ticks < 0 ? -1 : double(ticks) / double(::sysconf(_SC_CLK_TCK));
}

// VmRSS of `pid` in MiB.
double residentMiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return double(line.mid(6).trimmed().split(' ').first().toLongLong()) / 1024;
    }
    return -1;
}

// Starts the application and waits (checking every 2 ms) for its main window on screen; the time
// it took, or a negative one after 30 s.
double startToWindow(std::unique_ptr<ApplicationProcess> &application)
{
    const X11DisplayPointer display = openX11Display();
    if (!display)
        return -1;
    QElapsedTimer started;
    started.start();
    application = std::make_unique<ApplicationProcess>(kApplication, QStringList {});
    const Window root = DefaultRootWindow(display.get());
    while (started.elapsed() < 30000) {
        if (showsMainWindow(display.get(), root, static_cast<unsigned long>(application->pid())))
            return double(started.nsecsElapsed()) / 1e9;
        QThread::msleep(2);
    }
    return -1;
}

void BM_StartToMainWindow(benchmark::State &state)
{
    for (auto _ : state) {
        std::unique_ptr<ApplicationProcess> application;
        const double seconds = startToWindow(application);
        if (seconds < 0) {
            state.SkipWithError("the main window did not appear");
            return;
        }
        state.SetIterationTime(seconds);
        state.PauseTiming();
        application->terminate();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StartToMainWindow)->UseManualTime()->Iterations(1)->Repetitions(7)->ReportAggregatesOnly()
    ->Unit(benchmark::kMillisecond);

void BM_IdleCost(benchmark::State &state)
{
    for (auto _ : state) {
        std::unique_ptr<ApplicationProcess> application;
        if (startToWindow(application) < 0) {
            state.SkipWithError("the main window did not appear");
            return;
        }
        QThread::sleep(30);
        state.counters["resident_MiB_after_30s"] = residentMiB(application->pid());
        const double before = processorSeconds(application->pid());
        QThread::sleep(60);
        state.counters["cpu_seconds_over_60s"] = processorSeconds(application->pid()) - before;
        application->terminate();
    }
}
BENCHMARK(BM_IdleCost)->Iterations(1)->Unit(benchmark::kSecond);
}
