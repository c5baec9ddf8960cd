// SPDX-License-Identifier: GPL-3.0-or-later
#include "XInput2HoldKeyEventSource.h"

#include <QAbstractEventDispatcher>
#include <QDebug>
#include <QSocketNotifier>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <mutex>
#include <optional>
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

// One display connection with the raw key events selected; once lost it stays lost.
class XInput2HoldKeyEventSource::Connection {
public:
    static std::unique_ptr<Connection> open(const QByteArray &holdKeyName);

    explicit Connection(Display *display)
        : display(display)
    {
        registerOwnDisplay(display);
        XSetIOErrorExitHandler(display, markLost, &lost);
    }
    ~Connection()
    {
        notifier.reset();
        XCloseDisplay(display);
        unregisterOwnDisplay(display);
    }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    void selectRawKeyEvents();
    bool hasRawKeySelection();

    Display *display;
    bool lost = false;
    int xiOpcode = 0;
    KeyCode keyCode = 0;
    std::unique_ptr<QSocketNotifier> notifier;
};

std::unique_ptr<XInput2HoldKeyEventSource::Connection>
XInput2HoldKeyEventSource::Connection::open(const QByteArray &holdKeyName)
{
    const KeySym keySym = XStringToKeysym(holdKeyName.constData());
    if (keySym == NoSymbol) {
        qWarning("Hold key: \"%s\" is not a key name", holdKeyName.constData());
        return nullptr;
    }
    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        qWarning("Hold key: cannot open the X display \"%s\"", XDisplayName(nullptr));
        return nullptr;
    }
    auto connection = std::make_unique<Connection>(display);
    int firstEvent = 0;
    int firstError = 0;
    // From XInput 2.1 on, raw events reach their clients even while another client grabs the keyboard.
    int major = 2;
    int minor = 2;
    if (!XQueryExtension(display, "XInputExtension", &connection->xiOpcode, &firstEvent, &firstError)
        || XIQueryVersion(display, &major, &minor) != Success || (major == 2 && minor < 1)) {
        qWarning("Hold key: the X server has no XInput 2.1");
        return nullptr;
    }
    connection->keyCode = XKeysymToKeycode(display, keySym);
    if (connection->keyCode == 0) {
        qWarning("Hold key: \"%s\" is not on the keyboard", holdKeyName.constData());
        return nullptr;
    }
    connection->selectRawKeyEvents();
    if (connection->lost)
        return nullptr;
    return connection;
}

void XInput2HoldKeyEventSource::Connection::selectRawKeyEvents()
{
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    XIEventMask mask{XIAllMasterDevices, int(sizeof bits), bits};
    XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
    XFlush(display);
}

bool XInput2HoldKeyEventSource::Connection::hasRawKeySelection()
{
    int count = 0;
    XIEventMask *masks = XIGetSelectedEvents(display, DefaultRootWindow(display), &count);
    bool selected = false;
    for (int i = 0; i < count; ++i) {
        const XIEventMask &mask = masks[i];
        if (mask.deviceid == XIAllMasterDevices && mask.mask_len >= XIMaskLen(XI_RawKeyRelease))
            selected = XIMaskIsSet(mask.mask, XI_RawKeyPress) && XIMaskIsSet(mask.mask, XI_RawKeyRelease);
    }
    if (masks)
        XFree(masks);
    return selected && !lost;
}

std::unique_ptr<XInput2HoldKeyEventSource> XInput2HoldKeyEventSource::create(const QString &holdKeyName,
                                                                             Handler handler)
{
    const QByteArray keyName = holdKeyName.toLatin1();
    auto connection = Connection::open(keyName);
    if (!connection)
        return nullptr;
    std::unique_ptr<XInput2HoldKeyEventSource> source(new XInput2HoldKeyEventSource(keyName, std::move(handler)));
    source->attach(std::move(connection));
    return source;
}

XInput2HoldKeyEventSource::XInput2HoldKeyEventSource(QByteArray holdKeyName, Handler handler)
    : m_holdKeyName(std::move(holdKeyName))
    , m_handler(std::move(handler))
{
    // A reply we wait for can bring events into Xlib's queue without the socket showing data later.
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this,
                     &XInput2HoldKeyEventSource::readQueuedEvents);
}

XInput2HoldKeyEventSource::~XInput2HoldKeyEventSource() = default;

void XInput2HoldKeyEventSource::attach(std::unique_ptr<Connection> connection)
{
    m_connection = std::move(connection);
    m_connection->notifier = std::make_unique<QSocketNotifier>(ConnectionNumber(m_connection->display),
                                                               QSocketNotifier::Read);
    QObject::connect(m_connection->notifier.get(), &QSocketNotifier::activated, this,
                     &XInput2HoldKeyEventSource::readEvents);
}

bool XInput2HoldKeyEventSource::isEnabled() const
{
    return m_connection && !m_connection->lost && m_connection->hasRawKeySelection();
}

void XInput2HoldKeyEventSource::enable()
{
    if (m_connection && !m_connection->lost) {
        m_connection->selectRawKeyEvents();
        return;
    }
    m_connection.reset();
    if (auto connection = Connection::open(m_holdKeyName))
        attach(std::move(connection));
}

void XInput2HoldKeyEventSource::readQueuedEvents()
{
    if (m_connection && !m_connection->lost && XEventsQueued(m_connection->display, QueuedAlready) > 0)
        readEvents();
}

void XInput2HoldKeyEventSource::readEvents()
{
    Connection &connection = *m_connection;
    while (!connection.lost && XPending(connection.display) > 0) {
        XEvent event;
        XNextEvent(connection.display, &event);
        XGenericEventCookie &cookie = event.xcookie;
        if (cookie.type != GenericEvent || cookie.extension != connection.xiOpcode
            || !XGetEventData(connection.display, &cookie))
            continue;
        std::optional<HoldKeyEvent> holdKeyEvent;
        const auto *raw = static_cast<const XIRawEvent *>(cookie.data);
        if ((cookie.evtype == XI_RawKeyPress || cookie.evtype == XI_RawKeyRelease) && raw->detail == connection.keyCode)
            holdKeyEvent = HoldKeyEvent{cookie.evtype == XI_RawKeyPress ? HoldKeyEvent::Type::keyPress
                                                                         : HoldKeyEvent::Type::keyRelease,
                                        quint32(raw->detail)};
        XFreeEventData(connection.display, &cookie);
        if (holdKeyEvent)
            m_handler(*holdKeyEvent);
    }
    if (connection.lost && connection.notifier->isEnabled()) {
        // A closed socket stays readable: stop watching it. The notice goes out on a later turn,
        // so that re-enabling, which replaces this connection, never runs inside its own read.
        connection.notifier->setEnabled(false);
        QMetaObject::invokeMethod(
            this, [this] { m_handler({HoldKeyEvent::Type::sourceDisabled}); }, Qt::QueuedConnection);
    }
}
