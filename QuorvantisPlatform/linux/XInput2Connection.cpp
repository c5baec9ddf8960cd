// SPDX-License-Identifier: GPL-3.0-or-later
#include "XInput2Connection.h"

#include <QAbstractEventDispatcher>
#include <QDebug>
#include <QPointer>
#include <QSocketNotifier>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <algorithm>
#include <mutex>
#include <set>

namespace {

// Xlib's I/O error handler is process-wide, and the default one ends the process. Ours returns for
// our own connections, so that Xlib goes on to the connection's exit handler, which only marks it
// lost; every other connection (the toolkit's) is handed to the handler that was there before.
std::mutex g_ownDisplaysMutex;
std::set<Display *> g_ownDisplays;
XIOErrorHandler g_previousIOErrorHandler = nullptr;

int handleIOError(Display *display)
{
    {
        const std::lock_guard lock(g_ownDisplaysMutex);
        if (g_ownDisplays.contains(display))
            return 0;
    }
    return g_previousIOErrorHandler ? g_previousIOErrorHandler(display) : 0;
}

void registerOwnDisplay(Display *display)
{
    static std::once_flag installed;
    std::call_once(installed, [] { g_previousIOErrorHandler = XSetIOErrorHandler(handleIOError); });
    const std::lock_guard lock(g_ownDisplaysMutex);
    g_ownDisplays.insert(display);
}

void unregisterOwnDisplay(Display *display)
{
    const std::lock_guard lock(g_ownDisplaysMutex);
    g_ownDisplays.erase(display);
}

void markLost(Display *, void *lost)
{
    *static_cast<bool *>(lost) = true;
}

} // namespace

std::unique_ptr<XInput2Connection> XInput2Connection::open(const char *purpose, std::vector<int> rawEventTypes)
{
    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        qWarning("%s: cannot open the X display \"%s\"", purpose, XDisplayName(nullptr));
        return nullptr;
    }
    std::unique_ptr<XInput2Connection> connection(new XInput2Connection(display, std::move(rawEventTypes)));
    int firstEvent = 0;
    int firstError = 0;
    int major = 2;
    int minor = 2;
    if (!XQueryExtension(display, "XInputExtension", &connection->m_xiOpcode, &firstEvent, &firstError)
        || XIQueryVersion(display, &major, &minor) != Success || (major == 2 && minor < 1)) {
        qWarning("%s: the X server has no XInput 2.1", purpose);
        return nullptr;
    }
    connection->select();
    if (connection->m_lost) {
        qWarning("%s: the X server closed the connection", purpose);
        return nullptr;
    }
    return connection;
}

XInput2Connection::XInput2Connection(Display *display, std::vector<int> rawEventTypes)
    : m_display(display)
    , m_rawEventTypes(std::move(rawEventTypes))
{
    registerOwnDisplay(display);
    XSetIOErrorExitHandler(display, markLost, &m_lost);
}

XInput2Connection::~XInput2Connection()
{
    m_notifier.reset();
    XCloseDisplay(m_display);
    unregisterOwnDisplay(m_display);
}

void XInput2Connection::select()
{
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    for (const int type : m_rawEventTypes)
        XISetMask(bits, type);
    XIEventMask mask{XIAllMasterDevices, int(sizeof bits), bits};
    XISelectEvents(m_display, DefaultRootWindow(m_display), &mask, 1);
    XFlush(m_display);
}

bool XInput2Connection::hasSelection()
{
    if (m_lost)
        return false;
    int count = 0;
    XIEventMask *masks = XIGetSelectedEvents(m_display, DefaultRootWindow(m_display), &count);
    bool selected = false;
    for (int i = 0; i < count; ++i) {
        const XIEventMask &mask = masks[i];
        if (mask.deviceid == XIAllMasterDevices)
            selected = std::ranges::all_of(m_rawEventTypes, [&mask](int type) {
                return mask.mask_len >= XIMaskLen(type) && XIMaskIsSet(mask.mask, type);
            });
    }
    if (masks)
        XFree(masks);
    return selected && !m_lost;
}

void XInput2Connection::watch(RawEventHandler onRawEvent, std::function<void()> onLost)
{
    m_onRawEvent = std::move(onRawEvent);
    m_onLost = std::move(onLost);
    m_notifier = std::make_unique<QSocketNotifier>(ConnectionNumber(m_display), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &XInput2Connection::readEvents);
    // A reply we wait for can bring events into Xlib's queue without the socket showing data later.
    connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this,
        &XInput2Connection::readQueuedEvents);
}

void XInput2Connection::readQueuedEvents()
{
    if (!m_lost && XEventsQueued(m_display, QueuedAlready) > 0)
        readEvents();
}

void XInput2Connection::readEvents()
{
    while (!m_lost && XPending(m_display) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);
        XGenericEventCookie &cookie = event.xcookie;
        if (cookie.type != GenericEvent || cookie.extension != m_xiOpcode || !XGetEventData(m_display, &cookie))
            continue;
        // The handler may destroy this connection: the event is copied out first.
        const auto *raw = static_cast<const XIRawEvent *>(cookie.data);
        const XInput2RawEvent copied{cookie.evtype, raw->detail, quint32(raw->time)};
        XFreeEventData(m_display, &cookie);
        const QPointer<XInput2Connection> alive(this);
        m_onRawEvent(copied);
        if (!alive)
            return;
    }
    if (m_lost && m_notifier->isEnabled()) {
        // A closed socket stays readable: stop watching it. The notice goes out on a later turn,
        // so that whoever replaces this connection never does so inside its own read.
        m_notifier->setEnabled(false);
        QMetaObject::invokeMethod(this, [this] { m_onLost(); }, Qt::QueuedConnection);
    }
}
