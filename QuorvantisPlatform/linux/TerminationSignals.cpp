// SPDX-License-Identifier: GPL-3.0-or-later
#include "TerminationSignals.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {
// Carries SIGTERM and SIGINT from a signal handler to the event loop through a pipe. The handler
// finds the write end in a process-wide atomic, and the notifier on the read end calls drain(),
// which empties the pipe before it runs the callback. So the constructor stores the descriptor
// before setting the handlers, and the destructor restores the default actions before clearing it.
constexpr int kTerminationSignals[] = { SIGTERM, SIGINT };

// The pipe's write end, the only thing the handler touches.
std::atomic<int> terminationPipe { -1 };

void writeTerminationByte(int)
{
    // write() may change errno, which the interrupted code may be about to read.
    const int savedErrno = errno;
    const char byte = 1;
    // A full pipe already holds a request.
    [[maybe_unused]] const ssize_t written = ::write(terminationPipe.load(), &byte, 1);
    errno = savedErrno;
}

bool setHandler(void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : kTerminationSignals) {
        if (::sigaction(signal, &action, nullptr) != 0)
            return false;
    }
    return true;
}
}

TerminationSignals::TerminationSignals(std::function<void()> requested, QObject *parent)
    : QObject(parent)
    , m_requested(std::move(requested))
{
    int ends[2];
    // Non-blocking, as the handler must not wait on a full pipe, nor drain() on an empty one.
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        qWarning("Quit signals: no pipe for the handler; SIGTERM and SIGINT keep their default action");
        return;
    }
    m_readEnd = FileDescriptor(ends[0]);
    m_writeEnd = FileDescriptor(ends[1]);
    terminationPipe.store(m_writeEnd.get());
    if (!setHandler(writeTerminationByte)) {
        // SIGTERM may already have the handler when SIGINT fails, so both are reset.
        setHandler(SIG_DFL);
        terminationPipe.store(-1);
        qWarning("Quit signals: the handler could not be set; SIGTERM and SIGINT keep their default action");
        return;
    }
    m_notifier = new QSocketNotifier(m_readEnd.get(), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::drain);
}

TerminationSignals::~TerminationSignals()
{
    if (isInstalled())
        setHandler(SIG_DFL);
    terminationPipe.store(-1);
}

void TerminationSignals::drain()
{
    char bytes[64];
    bool received = false;
    while (::read(m_readEnd.get(), bytes, sizeof bytes) > 0)
        received = true;
    if (received && m_requested)
        m_requested();
}
