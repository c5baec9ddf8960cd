// SPDX-License-Identifier: GPL-3.0-or-later
#include "X11ApplicationWorkspace.h"

#include "ProcessStat.h"
#include "XlibErrorChain.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>

#include <algorithm>

namespace {

// Window lists and atom lists are short; a limit keeps a hostile property from costing much.
constexpr long kListLengthLimit = 65536;
// Application ids and desktop-file names are short strings (in 32-bit units).
constexpr long kTextLengthLimit = 1024;

// A property's value, copied out of Xlib's memory. `count` is in items, not bytes: two windows in
// format 32 give a count of 2 but 16 bytes where long has 8.
struct PropertyData {
    Atom type = None;
    int format = 0;
    QByteArray bytes;
    unsigned long count = 0;
};

// Reads from the start of the property and cuts a longer value at `lengthLimit` 32-bit units, so
// 1024 allows 4096 bytes of text. A property of another type than the one asked for comes back
// with its actual type and a count of 0.
std::optional<PropertyData> readProperty(Display *display, Window window, Atom property, Atom type, long lengthLimit)
{
    Atom actualType = None;
    int actualFormat = 0;
    unsigned long count = 0;
    unsigned long bytesAfter = 0;
    unsigned char *data = nullptr;
    const int status = XGetWindowProperty(display, window, property, 0, lengthLimit, False, type, &actualType,
                                          &actualFormat, &count, &bytesAfter, &data);
    // An absent property is reported as Success with the type None, hence the second test.
    if (status != Success || actualType == None) {
        if (data)
            XFree(data);
        return std::nullopt;
    }
    // Xlib hands 32-bit items over as longs.
    const qsizetype itemSize = actualFormat == 32 ? qsizetype(sizeof(long)) : actualFormat / 8;
    PropertyData result{actualType, actualFormat,
                        QByteArray(reinterpret_cast<const char *>(data), qsizetype(count) * itemSize), count};
    XFree(data);
    return result;
}

// A list of 32-bit values (windows or atoms); nothing when the property is absent or malformed.
std::optional<QList<unsigned long>> readList(Display *display, Window window, Atom property, Atom type)
{
    const std::optional<PropertyData> data = readProperty(display, window, property, type, kListLengthLimit);
    // A property of the wrong type but of format 32 gets through with no items and gives an empty
    // list, which frontWindow() and managedWindows() take as an answer, unlike nullopt.
    if (!data || data->format != 32)
        return std::nullopt;
    QList<unsigned long> values(qsizetype(data->count));
    std::copy_n(reinterpret_cast<const unsigned long *>(data->bytes.constData()), data->count, values.begin());
    return values;
}

// A non-empty UTF-8 or Latin-1 text property.
std::optional<QString> readText(Display *display, Window window, Atom property, Atom utf8String)
{
    const std::optional<PropertyData> data = readProperty(display, window, property, AnyPropertyType, kTextLengthLimit);
    if (!data || data->format != 8)
        return std::nullopt;
    QByteArray bytes = data->bytes;
    // Only the text before the first NUL counts.
    if (const qsizetype end = bytes.indexOf('\0'); end >= 0)
        bytes.truncate(end);
    // Any type but UTF8_STRING is read as Latin-1, the encoding of the STRING type.
    const QString text = data->type == utf8String ? QString::fromUtf8(bytes) : QString::fromLatin1(bytes);
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

// The two strings of a window's WM_CLASS, either of which may be empty.
struct WindowClass {
    QString instance;
    QString className;
};

std::optional<WindowClass> readWindowClass(Display *display, Window window)
{
    XClassHint hint{nullptr, nullptr};
    if (XGetClassHint(display, window, &hint) == 0)
        return std::nullopt;
    // Xlib allocated both strings, so they are copied here and then freed.
    WindowClass result{QString::fromLocal8Bit(hint.res_name), QString::fromLocal8Bit(hint.res_class)};
    XFree(hint.res_name);
    XFree(hint.res_class);
    return result;
}

// False makes the server create an atom it does not know yet, so an unused name does not come back
// as None.
Atom intern(Display *display, const char *name)
{
    return XInternAtom(display, name, False);
}

} // namespace

// Opens a display connection of its own, which the finished object closes in its destructor. When
// the server is not good enough, the connection is closed here and the caller gets null.
std::unique_ptr<X11ApplicationWorkspace> X11ApplicationWorkspace::create(const QStringList &applicationFolders)
{
    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        qWarning("Application workspace: no X display can be opened");
        return nullptr;
    }
    // Client pids need X-Resource 1.2; without it no window could be tied to a process.
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    // The version is asked only once the extension is known to exist. Versions 1.2 and 2.0 pass,
    // 1.1 does not.
    if (!XResQueryExtension(display, &eventBase, &errorBase) || !XResQueryVersion(display, &major, &minor)
        || major < 1 || (major == 1 && minor < 2)) {
        qWarning("Application workspace: the X server lacks X-Resource 1.2, so windows cannot be tied to processes");
        XCloseDisplay(display);
        return nullptr;
    }
    return std::unique_ptr<X11ApplicationWorkspace>(new X11ApplicationWorkspace(display, applicationFolders));
}

// m_timeWindow is an unmapped one-pixel window that gives serverTime() a property of its own to
// touch. Members initialise in declaration order, so m_root must be declared ahead of
// m_timeWindow, whose initialiser uses it.
X11ApplicationWorkspace::X11ApplicationWorkspace(Display *display, const QStringList &applicationFolders)
    : m_display(display)
    , m_root(DefaultRootWindow(display))
    , m_timeWindow(XCreateWindow(display, m_root, -1, -1, 1, 1, 0, CopyFromParent, InputOnly, CopyFromParent, 0, nullptr))
    , m_desktopEntries(applicationFolders)
{
    XlibErrorChain::adopt(m_display);
    m_atoms.activeWindow = intern(display, "_NET_ACTIVE_WINDOW");
    m_atoms.clientList = intern(display, "_NET_CLIENT_LIST");
    m_atoms.clientListStacking = intern(display, "_NET_CLIENT_LIST_STACKING");
    m_atoms.utf8String = intern(display, "UTF8_STRING");
    m_atoms.serverTime = intern(display, "_QUORVANTIS_SERVER_TIME");
    m_atoms.gtkApplicationId = intern(display, "_GTK_APPLICATION_ID");
    m_atoms.kdeDesktopFile = intern(display, "_KDE_NET_WM_DESKTOP_FILE");
    m_atoms.windowType = intern(display, "_NET_WM_WINDOW_TYPE");
    m_atoms.windowTypeNormal = intern(display, "_NET_WM_WINDOW_TYPE_NORMAL");
    // The types isTaskbarWindow() recognises; one that is not listed here is passed over in favour
    // of the window's next type.
    for (const char *type : {"_NET_WM_WINDOW_TYPE_DESKTOP", "_NET_WM_WINDOW_TYPE_DOCK", "_NET_WM_WINDOW_TYPE_TOOLBAR",
                             "_NET_WM_WINDOW_TYPE_MENU", "_NET_WM_WINDOW_TYPE_UTILITY", "_NET_WM_WINDOW_TYPE_SPLASH",
                             "_NET_WM_WINDOW_TYPE_DIALOG", "_NET_WM_WINDOW_TYPE_NORMAL"})
        m_atoms.windowTypes.append(intern(display, type));
    m_atoms.windowState = intern(display, "_NET_WM_STATE");
    m_atoms.stateSkipTaskbar = intern(display, "_NET_WM_STATE_SKIP_TASKBAR");

    // Selected before the first look at the windows below, so that a change made during that look
    // still brings an event. serverTime() depends on the second mask: without it, it would wait
    // for an event that never comes.
    XSelectInput(m_display, m_root, PropertyChangeMask);
    XSelectInput(m_display, m_timeWindow, PropertyChangeMask);
    m_notifier = std::make_unique<QSocketNotifier>(ConnectionNumber(m_display), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &X11ApplicationWorkspace::processEvents);

    describeManagedApplications();
    // Noted without a signal, so the application already in front at the start is not announced as
    // newly activated.
    if (const std::optional<RunningApplication> front = frontmostApplication())
        m_lastActivated = front;
}

// The notifier goes first, so that it does not watch a closed descriptor, and the exit watches go
// while the object their callbacks use is still whole. The error chain is released last, because
// closing the display syncs with the server and can still bring in errors.
X11ApplicationWorkspace::~X11ApplicationWorkspace()
{
    m_notifier.reset();
    m_processes.clear();
    XDestroyWindow(m_display, m_timeWindow);
    XCloseDisplay(m_display);
    XlibErrorChain::release(m_display);
}

// Goes from the front window to the process that owns it and describes that process; the result is
// empty when a step fails. The window is remembered as the one activationWindow() tries first.
std::optional<RunningApplication> X11ApplicationWorkspace::frontmostApplication()
{
    std::optional<RunningApplication> result;
    if (const std::optional<WindowId> window = frontWindow()) {
        if (const std::optional<qint32> pid = owner(*window)) {
            const QList<WindowId> managed = managedWindows();
            result = describe(*pid, managed, owners(managed));
            // The entry exists: a describe() that succeeded has been through remember(), which
            // leaves one for the pid.
            if (result)
                m_processes.at(*pid).lastActiveWindow = *window;
        }
    }
    processQueuedEventsLater();
    return result;
}

// Lists each process that owns a managed window once, oldest first. Through describe() it also
// refreshes m_processes and sets exit watches, which describeManagedApplications() calls it for.
QList<RunningApplication> X11ApplicationWorkspace::runningApplications()
{
    const QList<WindowId> managed = managedWindows();
    const QHash<WindowId, qint32> windowOwners = owners(managed);
    QList<qint32> pids;
    for (const WindowId window : managed) {
        const qint32 pid = windowOwners.value(window);
        if (pid > 0 && !pids.contains(pid))
            pids.append(pid);
    }
    QList<RunningApplication> applications;
    for (const qint32 pid : pids) {
        if (std::optional<RunningApplication> application = describe(pid, managed, windowOwners))
            applications.append(*application);
    }
    // Sorted by start time, then pid: pids 7, 9 and 8 with starts 500, 300 and 300 come out as 8,
    // 9, 7. A missing launch date counts as 0 and so comes first.
    std::stable_sort(applications.begin(), applications.end(), [](const RunningApplication &a, const RunningApplication &b) {
        const quint64 aStart = a.launchDate ? a.launchDate->startTimeTicks : 0;
        const quint64 bStart = b.launchDate ? b.launchDate->startTimeTicks : 0;
        return aStart != bStart ? aStart < bStart : a.pid < b.pid;
    });
    processQueuedEventsLater();
    return applications;
}

// Works for a process without windows too, as long as its stat can be read; isRegular is then
// false. The process is watched from then on.
std::optional<RunningApplication> X11ApplicationWorkspace::runningApplication(qint32 pid)
{
    const QList<WindowId> managed = managedWindows();
    std::optional<RunningApplication> result = describe(pid, managed, owners(managed));
    processQueuedEventsLater();
    return result;
}

// True means that the request was sent, not that the window came to the front. That is up to the
// window manager, and a change shows later as a property event in processEvents().
bool X11ApplicationWorkspace::requestActivation(qint32 pid)
{
    const std::optional<WindowId> window = activationWindow(pid);
    if (!window)
        return false;
    // Source indication 2 says the request stands for the user's own choice, as a pager's does, so
    // that focus-stealing prevention lets it through; the timestamp is the server's current time.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = *window;
    event.xclient.message_type = m_atoms.activeWindow;
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;
    event.xclient.data.l[1] = long(serverTime());
    event.xclient.data.l[2] = None;
    // Sent to the root window with the substructure masks, because that is where a window manager
    // listens for such requests.
    const Status sent = XSendEvent(m_display, m_root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    // XSendEvent only fills Xlib's buffer; unflushed, the request could wait there for the next
    // round trip.
    XFlush(m_display);
    processQueuedEventsLater();
    return sent != 0;
}

// Empties the queue before acting, so that ten changes of the client list cause one pass over the
// windows, not ten.
void X11ApplicationWorkspace::processEvents()
{
    // Cleared first, so that events queued during this run can schedule another one.
    m_processingScheduled = false;
    bool activeChanged = false;
    bool clientsChanged = false;
    while (XPending(m_display) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);
        // Other events, such as those of m_timeWindow, are taken off the queue and dropped.
        if (event.type != PropertyNotify || event.xproperty.window != m_root)
            continue;
        activeChanged = activeChanged || event.xproperty.atom == m_atoms.activeWindow;
        clientsChanged = clientsChanged || event.xproperty.atom == m_atoms.clientList;
    }
    if (clientsChanged)
        describeManagedApplications();
    if (activeChanged)
        announceActivation();
    processQueuedEventsLater();
}

void X11ApplicationWorkspace::processQueuedEventsLater()
{
    // Replies to our own requests can pull events off the socket into Xlib's queue, where the
    // socket notifier no longer sees them.
    if (m_processingScheduled || XEventsQueued(m_display, QueuedAlready) == 0)
        return;
    // One pending call is enough, since processEvents() empties the whole queue. It is queued, not
    // made directly, because callers are still putting their result together and the call can emit
    // signals.
    m_processingScheduled = true;
    QMetaObject::invokeMethod(this, &X11ApplicationWorkspace::processEvents, Qt::QueuedConnection);
}

void X11ApplicationWorkspace::announceActivation()
{
    const std::optional<RunningApplication> front = frontmostApplication();
    // Pids are reused, so the launch date must match as well.
    const auto sameInstance = [](const RunningApplication &a, const RunningApplication &b) {
        return a.pid == b.pid && a.launchDate == b.launchDate;
    };
    // Focus moving between windows of one application is no activation.
    const bool changed = front && !(m_lastActivated && sameInstance(*m_lastActivated, *front));
    // Also cleared when nothing is in front, so going from A to nothing and back to A announces A
    // again. It is set before the signal, so that a slot leading back here compares with the new
    // state.
    m_lastActivated = front;
    if (changed)
        Q_EMIT applicationActivated(*front);
}

void X11ApplicationWorkspace::describeManagedApplications()
{
    // Describing a process starts watching it, so every application with a window is announced
    // when it exits.
    runningApplications();
}

// Builds the description from the process's stat and its share of `managed`, then files it with
// remember(). Callers pass the windows and their owners in, so that one look at the server serves
// many pids. When the stat cannot be read, nothing is returned or remembered.
std::optional<RunningApplication> X11ApplicationWorkspace::describe(qint32 pid, const QList<WindowId> &managed,
                                                                    const QHash<WindowId, qint32> &owners)
{
    const std::optional<ProcessStat> stat = ProcessStat::read(pid);
    if (!stat)
        return std::nullopt;

    QList<WindowId> windows;
    for (const WindowId window : managed) {
        if (owners.value(window) == pid)
            windows.append(window);
    }

    RunningApplication application;
    application.pid = pid;
    application.launchDate = stat->launchDate;
    // A zombie has exited but still has a stat to read; remember() sets no exit watch for a new
    // entry in that state.
    application.isTerminated = stat->isZombie;
    application.isRegular = std::any_of(windows.cbegin(), windows.cend(),
                                        [this](WindowId window) { return isTaskbarWindow(window); });

    const auto known = m_processes.find(pid);
    const bool sameInstance = known != m_processes.end() && known->second.last.launchDate == stat->launchDate;
    // An identity taken from windows is kept for as long as the process lives. One taken from the
    // executable is worked out again at each call, because the process may have opened a telling
    // window since.
    if (sameInstance && known->second.identityFromWindows) {
        application.bundleIdentifier = known->second.last.bundleIdentifier;
        application.name = known->second.last.name;
        remember(application, true);
    } else {
        const ApplicationIdentity identity = identify(pid, windows);
        application.bundleIdentifier = identity.bundleIdentifier;
        application.name = identity.name;
        remember(application, identity.fromWindows);
    }
    return application;
}

// Tries the sources in turn over all the windows: an application id property, a desktop entry
// matching the window class, the bare class name, and last the executable's path. The flag in the
// result tells describe() whether the identity may be kept.
X11ApplicationWorkspace::ApplicationIdentity X11ApplicationWorkspace::identify(qint32 pid, const QList<WindowId> &windows) const
{
    QList<WindowClass> classes;
    for (const WindowId window : windows) {
        if (const std::optional<WindowClass> windowClass = readWindowClass(m_display, window))
            classes.append(*windowClass);
    }
    const auto fromWindows = [this, &classes](QString id) {
        // The desktop entry's name comes first, then the class name of the first window that has a
        // class; failing both, the name stays empty.
        std::optional<QString> name = m_desktopEntries.name(id);
        if (!name && !classes.isEmpty() && !classes.first().className.isEmpty())
            name = classes.first().className;
        return ApplicationIdentity{id, name, true};
    };

    // The property is the outer loop, so a GTK id on the second window wins over a KDE file name
    // on the first.
    for (const AtomId property : {m_atoms.gtkApplicationId, m_atoms.kdeDesktopFile}) {
        for (const WindowId window : windows) {
            if (std::optional<QString> id = readText(m_display, window, property, m_atoms.utf8String)) {
                // "org.example.App.desktop" becomes "org.example.App": sizeof counts the NUL too,
                // so 9 - 1 = 8 characters go. A value of just ".desktop" ends up empty and is
                // passed over.
                if (id->endsWith(QLatin1String(".desktop")))
                    id->chop(int(sizeof(".desktop") - 1));
                if (!id->isEmpty())
                    return fromWindows(*id);
            }
        }
    }
    for (const WindowClass &windowClass : classes) {
        for (const QString &candidate : {windowClass.className, windowClass.instance}) {
            if (const std::optional<QString> id = m_desktopEntries.idForWindowClass(candidate); id && !candidate.isEmpty())
                return fromWindows(*id);
        }
    }
    // A loop of its own, so that a later window whose class has a desktop entry wins over an
    // earlier one whose class has none.
    for (const WindowClass &windowClass : classes) {
        if (!windowClass.className.isEmpty())
            return fromWindows(windowClass.className);
    }
    // The prefix sets a path apart from desktop ids and class names.
    if (const std::optional<QString> executable = processExecutablePath(pid))
        return ApplicationIdentity{QStringLiteral("exe:") + *executable, std::nullopt, false};
    return ApplicationIdentity{};
}

// Keeps one entry per pid, for the process instance seen last, and gives a new live instance its
// exit watch.
void X11ApplicationWorkspace::remember(const RunningApplication &application, bool identityFromWindows)
{
    auto known = m_processes.find(application.pid);
    if (known != m_processes.end() && known->second.last.launchDate != application.launchDate) {
        // The pid now belongs to another process: the one we knew has ended, whether or not its
        // exit notice has come in yet.
        RunningApplication ended = known->second.last;
        ended.isTerminated = true;
        // The old instance's exit watch goes with its entry.
        m_processes.erase(known);
        known = m_processes.end();
        // Queued, because describe() and its callers are still at work on m_processes and a slot
        // could call back into them. The lambda holds a copy, as the entry is gone by then.
        QMetaObject::invokeMethod(this, [this, ended] { Q_EMIT applicationTerminated(ended); }, Qt::QueuedConnection);
    }
    // The same instance keeps its exit watch and lastActiveWindow; only the description is
    // renewed.
    if (known != m_processes.end()) {
        known->second.last = application;
        known->second.identityFromWindows = identityFromWindows;
        return;
    }
    KnownProcess process;
    process.last = application;
    process.identityFromWindows = identityFromWindows;
    if (!application.isTerminated) {
        const qint32 pid = application.pid;
        // Needs a launch date to be set, which describe() takes from the stat. The callback
        // carries it along, so that processExited() can tell this instance from a later one with
        // the same pid.
        const ProcessLaunchDate launchDate = *application.launchDate;
        process.exitWatch = std::make_unique<ProcessExitWatch>(pid, launchDate, this,
                                                               [this, pid, launchDate] { processExited(pid, launchDate); });
    }
    m_processes.emplace(application.pid, std::move(process));
}

void X11ApplicationWorkspace::processExited(qint32 pid, ProcessLaunchDate launchDate)
{
    const auto known = m_processes.find(pid);
    // A notice for an instance already replaced is dropped: remember() has announced its end, and
    // the entry now describes another process.
    if (known == m_processes.end() || known->second.last.launchDate != launchDate)
        return;
    // Copied first, since the erase destroys the entry. That happens before the signal, so a slot
    // that asks about the pid does not meet the old entry.
    RunningApplication application = known->second.last;
    application.isTerminated = true;
    m_processes.erase(known);
    Q_EMIT applicationTerminated(application);
}

std::optional<X11ApplicationWorkspace::WindowId> X11ApplicationWorkspace::frontWindow() const
{
    if (const std::optional<QList<unsigned long>> active = readList(m_display, m_root, m_atoms.activeWindow, XA_WINDOW)) {
        // A property that is present settles the matter even when it names no window; the focus is
        // consulted only when it cannot be read.
        if (active->isEmpty() || active->first() == None)
            return std::nullopt;
        return active->first();
    }
    // No EWMH window manager: the window with the keyboard focus is the front one.
    Window focus = None;
    int revertTo = 0;
    XGetInputFocus(m_display, &focus, &revertTo);
    // None and PointerRoot are special focus values, not windows, and focus on the root belongs to
    // no application.
    if (focus == None || focus == PointerRoot || focus == m_root)
        return std::nullopt;
    return focus;
}

std::optional<X11ApplicationWorkspace::WindowId> X11ApplicationWorkspace::activationWindow(qint32 pid)
{
    const QList<WindowId> managed = managedWindows();
    const QHash<WindowId, qint32> windowOwners = owners(managed);
    // The window last seen in front is used only while it is still managed and owned by this pid,
    // since a window may have closed and its id may have gone to another client.
    const auto known = m_processes.find(pid);
    if (known != m_processes.end() && known->second.lastActiveWindow
        && windowOwners.value(*known->second.lastActiveWindow) == pid)
        return known->second.lastActiveWindow;
    // Never seen in front since we started watching: the window manager's stacking order, bottom
    // to top, puts the window used last on top.
    const QList<WindowId> stacking
        = readList(m_display, m_root, m_atoms.clientListStacking, XA_WINDOW).value_or(managed);
    // Walked from the top down. A window found only in the stacking list has no owner entry, so it
    // yields 0 and matches no real pid.
    for (auto window = stacking.crbegin(); window != stacking.crend(); ++window) {
        if (windowOwners.value(*window) == pid)
            return *window;
    }
    return std::nullopt;
}

unsigned long X11ApplicationWorkspace::serverTime()
{
    // An empty append changes nothing but makes the server stamp a PropertyNotify with its time.
    XChangeProperty(m_display, m_timeWindow, m_atoms.serverTime, XA_CARDINAL, 32, PropModeAppend, nullptr, 0);
    XEvent event;
    // Sends the buffered request and blocks until its event arrives. Only that event is removed;
    // the others stay queued in order for processEvents(), which is why requestActivation()
    // schedules a run afterwards.
    XIfEvent(m_display, &event,
             [](Display *, XEvent *candidate, XPointer argument) -> Bool {
                 const auto *self = reinterpret_cast<const X11ApplicationWorkspace *>(argument);
                 return candidate->type == PropertyNotify && candidate->xproperty.window == self->m_timeWindow
                     && candidate->xproperty.atom == self->m_atoms.serverTime;
             },
             reinterpret_cast<XPointer>(this));
    return event.xproperty.time;
}

QList<X11ApplicationWorkspace::WindowId> X11ApplicationWorkspace::managedWindows() const
{
    // An empty list is an answer too; only a missing or malformed one leads to the walk over the
    // tree below.
    if (const std::optional<QList<unsigned long>> clients = readList(m_display, m_root, m_atoms.clientList, XA_WINDOW))
        return *clients;
    // No EWMH window manager: every mapped top-level window that asks to be managed.
    QList<WindowId> windows;
    Window rootReturn = None;
    Window parent = None;
    Window *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(m_display, m_root, &rootReturn, &parent, &children, &count) == 0)
        return windows;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        // A window may vanish after the query; the call then returns 0 and the unfilled attributes
        // are not read. Override-redirect windows, such as menus and tooltips, bypass window
        // management.
        if (XGetWindowAttributes(m_display, children[i], &attributes) != 0 && attributes.map_state == IsViewable
            && !attributes.override_redirect)
            windows.append(children[i]);
    }
    if (children)
        XFree(children);
    return windows;
}

// A window without a known owner gets no entry, so value() yields 0 for it. Each window costs a
// round trip to the server, so callers fetch the map once and pass it on.
QHash<X11ApplicationWorkspace::WindowId, qint32> X11ApplicationWorkspace::owners(const QList<WindowId> &windows) const
{
    QHash<WindowId, qint32> result;
    for (const WindowId window : windows) {
        if (const std::optional<qint32> pid = owner(window))
            result.insert(window, *pid);
    }
    return result;
}

std::optional<qint32> X11ApplicationWorkspace::owner(WindowId window) const
{
    // The X server knows the pid of a local client from its socket; _NET_WM_PID is whatever the
    // client chose to write.
    XResClientIdSpec spec{window, XRES_CLIENT_ID_PID_MASK};
    long count = 0;
    XResClientIdValue *values = nullptr;
    if (XResQueryClientIds(m_display, 1, &spec, &count, &values) != Success)
        return std::nullopt;
    std::optional<qint32> pid;
    for (long i = 0; i < count; ++i) {
        // Each value names the kind of id it holds, and only a pid may be read as one. A client
        // for which the server has no positive pid leaves the result empty.
        if (values[i].spec.mask == XRES_CLIENT_ID_PID_MASK) {
            const pid_t value = XResGetClientPid(&values[i]);
            if (value > 0)
                pid = value;
        }
    }
    XResClientIdsDestroy(count, values);
    return pid;
}

// Tells whether a window stands for its application on a taskbar; one such window is enough for
// describe() to call the application regular.
bool X11ApplicationWorkspace::isTaskbarWindow(WindowId window) const
{
    bool normal = false;
    const QList<unsigned long> types =
        readList(m_display, window, m_atoms.windowType, XA_ATOM).value_or(QList<unsigned long>());
    // The list is in order of preference: the first type this desktop knows applies.
    const auto known = std::find_if(types.cbegin(), types.cend(),
                                    [this](unsigned long type) { return m_atoms.windowTypes.contains(type); });
    // With an unknown type followed by the dialog type, the dialog type applies and the window is
    // not normal.
    if (known != types.cend()) {
        normal = *known == m_atoms.windowTypeNormal;
    } else {
        // Without a known type a window is a dialog when it is transient for another, else normal.
        Window transientFor = None;
        // Zero means that the window has no transient-for hint.
        normal = XGetTransientForHint(m_display, window, &transientFor) == 0;
    }
    if (!normal)
        return false;
    const std::optional<QList<unsigned long>> states = readList(m_display, window, m_atoms.windowState, XA_ATOM);
    // Without a state property no state is set, so the window counts.
    return !states || !states->contains(m_atoms.stateSkipTaskbar);
}
