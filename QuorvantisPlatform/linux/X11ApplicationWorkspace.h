// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "DesktopEntryIndex.h"
#include "ProcessExitWatch.h"

#include <QuorvantisPlatform/ApplicationWorkspace.h>

#include <QHash>
#include <QSocketNotifier>
#include <QStandardPaths>

#include <map>
#include <memory>

struct _XDisplay;

// The workspace of an X11 desktop, read over a connection of its own. The front window comes from
// the window manager's _NET_ACTIVE_WINDOW (the input focus without an EWMH window manager), a
// window's process from the X server's own client record, which no client can forge, and launch
// dates and exits from /proc and pidfds. Activation is a _NET_ACTIVE_WINDOW request, which the
// window manager carries out.
class X11ApplicationWorkspace final : public ApplicationWorkspace {
    Q_OBJECT
public:
    // Connects to $DISPLAY; nothing when no display can be opened.
    [[nodiscard]] static std::unique_ptr<X11ApplicationWorkspace> create(
        const QStringList &applicationFolders = QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation));
    ~X11ApplicationWorkspace() override;

    std::optional<RunningApplication> frontmostApplication() override;
    // False in a Wayland session (WAYLAND_DISPLAY set), where this display is XWayland's.
    bool seesEveryWindow() const override { return !m_waylandSession; }
    QList<RunningApplication> runningApplications() override;
    std::optional<RunningApplication> runningApplication(qint32 pid) override;
    bool requestActivation(qint32 pid) override;

private:
    using WindowId = unsigned long;
    using AtomId = unsigned long;

    struct Atoms {
        AtomId activeWindow, clientList, clientListStacking, utf8String, serverTime;
        AtomId gtkApplicationId, kdeDesktopFile;
        AtomId windowType, windowTypeNormal;
        QList<AtomId> windowTypes;
        AtomId windowState, stateSkipTaskbar;
    };

    // What is kept of one process instance between reads.
    struct KnownProcess {
        RunningApplication last;
        // Set once the id came from one of the process's windows, and kept from then on, so
        // that the identity is stable while the process lives.
        bool identityFromWindows = false;
        std::unique_ptr<ProcessExitWatch> exitWatch;
        // The window of this process that was last seen in front.
        std::optional<unsigned long> lastActiveWindow;
    };

    struct ApplicationIdentity {
        std::optional<QString> bundleIdentifier;
        std::optional<QString> name;
        bool fromWindows = false;
    };

    X11ApplicationWorkspace(_XDisplay *display, const QStringList &applicationFolders);

    void processEvents();
    void processQueuedEventsLater();
    void announceActivation();
    void describeManagedApplications();

    std::optional<RunningApplication> describe(qint32 pid, const QList<WindowId> &managed,
                                               const QHash<WindowId, qint32> &owners);
    ApplicationIdentity identify(qint32 pid, const QList<WindowId> &windows) const;
    void remember(const RunningApplication &application, bool identityFromWindows);
    void processExited(qint32 pid, ProcessLaunchDate launchDate);

    std::optional<WindowId> frontWindow() const;
    std::optional<WindowId> activationWindow(qint32 pid);
    unsigned long serverTime();
    QList<WindowId> managedWindows() const;
    QHash<WindowId, qint32> owners(const QList<WindowId> &windows) const;
    std::optional<qint32> owner(WindowId window) const;
    bool isTaskbarWindow(WindowId window) const;

    _XDisplay *m_display;
    WindowId m_root;
    // Our own window, whose property changes tell the server's current time.
    WindowId m_timeWindow;
    Atoms m_atoms;
    DesktopEntryIndex m_desktopEntries;
    const bool m_waylandSession = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    std::unique_ptr<QSocketNotifier> m_notifier;
    bool m_processingScheduled = false;
    std::optional<RunningApplication> m_lastActivated;
    std::map<qint32, KnownProcess> m_processes;
};
