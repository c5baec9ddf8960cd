// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "RunningApplication.h"

#include <QList>
#include <QObject>

#include <optional>

// The desktop's applications: which one is in front, which ones run, and who a process is.
// Lives on the main thread and announces activations and terminations there.
class ApplicationWorkspace : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The application that owns the active window, or nothing when no window is active.
    virtual std::optional<RunningApplication> frontmostApplication() = 0;
    // False on a desktop whose own windows the workspace cannot see (native Wayland windows beside
    // XWayland's): nothing in front then means an unseen application may be in front.
    virtual bool seesEveryWindow() const = 0;
    // The applications with windows on the desktop, in the order they were started.
    virtual QList<RunningApplication> runningApplications() = 0;
    // The process with `pid`, or nothing when no such process runs.
    virtual std::optional<RunningApplication> runningApplication(qint32 pid) = 0;

    // Asks the desktop to bring the application's most recently active window to the front, as a
    // click in a task bar would. True when the request was sent; whether it took effect shows later
    // in frontmostApplication().
    virtual bool requestActivation(qint32 pid) = 0;

Q_SIGNALS:
    // Another application came to the front.
    void applicationActivated(const RunningApplication &application);
    // A process described earlier has ended; the record is the last one seen, marked terminated.
    void applicationTerminated(const RunningApplication &application);
};
