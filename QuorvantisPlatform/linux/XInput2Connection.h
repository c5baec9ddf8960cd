// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <vector>

class QSocketNotifier;
typedef struct _XDisplay Display;

// What a raw event says: its XInput 2 type (XI_RawKeyPress …), key code or button, and the
// server's time in milliseconds.
struct XInput2RawEvent {
    int type;
    int detail;
    quint32 serverTime;
};

// A display connection of our own ($DISPLAY) on an X server with XInput 2.1, with raw events of
// the given types selected on the root window for all master devices. From XInput 2.1 on, raw
// events reach every client that selected them, whoever has the focus or a grab, and selecting
// them grabs nothing.
//
// Losing the connection (the server went away or closed it) never ends the process: the connection
// is marked lost, stays lost, and its watcher hears of it once, on a later turn.
class XInput2Connection final : public QObject {
public:
    using RawEventHandler = std::function<void(const XInput2RawEvent &event)>;

    // nullptr, with the reason logged after `purpose`, when there is no X display, its server lacks
    // XInput 2.1, or the selection failed.
    [[nodiscard]] static std::unique_ptr<XInput2Connection> open(const char *purpose, std::vector<int> rawEventTypes);
    ~XInput2Connection() override;
    XInput2Connection(const XInput2Connection &) = delete;
    XInput2Connection &operator=(const XInput2Connection &) = delete;

    Display *display() const { return m_display; }
    bool isLost() const { return m_lost; }

    // Selects the raw events again (on a live connection).
    void select();
    // Whether the connection is alive and the selection is in place on the root window. Asks the
    // server, so it is not free.
    bool hasSelection();

    // Hands every raw event of this connection to `onRawEvent` on this thread as it arrives, and
    // calls `onLost` once on a later turn when the connection is lost; both only while this exists.
    void watch(RawEventHandler onRawEvent, std::function<void()> onLost);

private:
    XInput2Connection(Display *display, std::vector<int> rawEventTypes);
    void readEvents();
    void readQueuedEvents();

    Display *m_display;
    std::vector<int> m_rawEventTypes;
    bool m_lost = false;
    int m_xiOpcode = 0;
    std::unique_ptr<QSocketNotifier> m_notifier;
    RawEventHandler m_onRawEvent;
    std::function<void()> m_onLost;
};
