// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractNativeEventFilter>
#include <QtGlobal>

#include <map>

struct xcb_connection_t;

// Counts, per requesting process, the CLIPBOARD selection requests that Qt's connection receives
// for the data of our contents (a request for the list of their types, or for the time we took
// the selection, fetches nothing). It watches the events on their way to Qt, which serves them
// after it on the main thread; the requester's process comes from the X-Resource extension (none
// without it, and then nothing is counted).
class X11ClipboardRequests final : public QAbstractNativeEventFilter {
public:
    struct Atoms {
        unsigned clipboard;
        unsigned targets;
        unsigned timestamp;
    };

    // Installed on the application for as long as it lives. `connection` is Qt's.
    X11ClipboardRequests(xcb_connection_t *connection, const Atoms &atoms);
    ~X11ClipboardRequests() override;
    X11ClipboardRequests(const X11ClipboardRequests &) = delete;
    X11ClipboardRequests &operator=(const X11ClipboardRequests &) = delete;

    int count(qint32 pid) const;
    // Our contents were replaced: the requests for the earlier ones are forgotten.
    void clear() { m_requests.clear(); }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    xcb_connection_t *m_connection;
    Atoms m_atoms;
    bool m_knowsProcesses;
    std::map<qint32, int> m_requests;
};
