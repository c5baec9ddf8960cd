// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/FileDescriptor.h>

#include <QObject>

#include <functional>

class QSocketNotifier;

// SIGTERM and SIGINT as requests to quit on the thread that makes this object: the handler only
// writes a byte to a pipe, whose read end a socket notifier watches, so the request runs on an
// ordinary turn of the event loop. While it lives, the two signals no longer end the process by
// themselves; when it goes, their default action is back. One per process.
class TerminationSignals final : public QObject {
public:
    // `requested` runs once for each batch of signals that arrived. False from isInstalled()
    // when the pipe or a handler could not be set up: the defaults then stay.
    explicit TerminationSignals(std::function<void()> requested, QObject *parent = nullptr);
    ~TerminationSignals() override;

    bool isInstalled() const { return m_notifier != nullptr; }

private:
    void drain();

    std::function<void()> m_requested;
    FileDescriptor m_readEnd;
    FileDescriptor m_writeEnd;
    QSocketNotifier *m_notifier = nullptr;
};
