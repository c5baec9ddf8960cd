// SPDX-License-Identifier: GPL-3.0-or-later
#include "AccessibleTree.h"

#include <QLocale>
#include <QuorvantisPlatform/linux/AccessibilityBusStatus.h>
#include <QuorvantisPlatform/linux/GLibWorker.h>

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QMap>

#include <atspi/atspi.h>

#include <functional>
#include <utility>

namespace {
using namespace std::chrono_literals;

// The longest any one call to a target may take.
constexpr int kCallTimeoutMilliseconds = 2000;
// Most elements read from one application.
constexpr int kNodeLimit = 2000;
// Between looks for an application that has not registered yet.
constexpr auto kLookInterval = 50ms;

// The states copied into a node, under the names that AccessibleNode::has is asked for;
// findShowing relies on the spelling "showing". A state missing here cannot be seen in a node.
const std::pair<AtspiStateType, const char *> kStates[] = {
    { ATSPI_STATE_FOCUSED, "focused" }, { ATSPI_STATE_FOCUSABLE, "focusable" },
    { ATSPI_STATE_ENABLED, "enabled" }, { ATSPI_STATE_SHOWING, "showing" },
    { ATSPI_STATE_SELECTED, "selected" }, { ATSPI_STATE_CHECKED, "checked" }, { ATSPI_STATE_EDITABLE, "editable" }, { ATSPI_STATE_DEFUNCT, "defunct" },
    { ATSPI_STATE_EXPANDABLE, "expandable" }, { ATSPI_STATE_EXPANDED, "expanded" },
};

// Gives back the reference that a libatspi getter hands over. unique_ptr skips the deleter for
// null, so a getter that failed needs no special case.
struct Unref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template<typename T>
using Owned = std::unique_ptr<T, Unref>;

// Takes over the string and frees it. A null from a failed call becomes an empty QString, and
// g_free accepts null.
QString takeText(gchar *text)
{
    QString result = QString::fromUtf8(text);
    g_free(text);
    return result;
}

// Where the element is on the screen; empty when it cannot tell.
QRect extentsOf(AtspiAccessible *accessible)
{
    QRect extents;
    if (Owned<AtspiComponent> component { atspi_accessible_get_component_iface(accessible) }) {
        if (AtspiRect *rect = atspi_component_get_extents(component.get(), ATSPI_COORD_TYPE_SCREEN, nullptr)) {
            extents = QRect(rect->x, rect->y, rect->width, rect->height);
            // The rectangle is a boxed value and not a GObject, so Owned cannot hold it.
            g_boxed_free(ATSPI_TYPE_RECT, rect);
        }
    }
    return extents;
}

// The element itself, with its children when `budget` allows; every call gives up on an error.
AccessibleNode readNode(AtspiAccessible *accessible, int &budget, bool withChildren)
{
    AccessibleNode node;
    // The count is shared by reference through the whole recursion, so the limit caps the tree and
    // not each level. A large first branch can use it up and leave later siblings out.
    --budget;
    node.role = takeText(atspi_accessible_get_role_name(accessible, nullptr));
    node.name = takeText(atspi_accessible_get_name(accessible, nullptr));
    node.description = takeText(atspi_accessible_get_description(accessible, nullptr));
    if (Owned<AtspiStateSet> states { atspi_accessible_get_state_set(accessible) }) {
        for (const auto &[state, name] : kStates) {
            if (atspi_state_set_contains(states.get(), state))
                node.states.append(QString::fromLatin1(name));
        }
    }
    // The shortest form that reads back as the same number, so 0.1 is not written out with its
    // rounding error.
    if (Owned<AtspiValue> value { atspi_accessible_get_value_iface(accessible) })
        node.value = QString::number(atspi_value_get_current_value(value.get(), nullptr), 'g', QLocale::FloatingPointShortest);
    if (Owned<AtspiText> text { atspi_accessible_get_text_iface(accessible) }) {
        const gint count = atspi_text_get_character_count(text.get(), nullptr);
        // An error gives a negative count, which is passed over like an empty text.
        if (count > 0)
            node.text = takeText(atspi_text_get_text(text.get(), 0, count, nullptr));
    }
    // Where it is: for an event's element, and for a window.
    if (!withChildren || node.role == QLatin1String("frame"))
        node.extents = extentsOf(accessible);
    if (!withChildren)
        return node;
    const int count = atspi_accessible_get_child_count(accessible, nullptr);
    for (int index = 0; index < count && budget > 0; ++index) {
        // A child may vanish between the count and this call; the null is then left out of the
        // children.
        if (Owned<AtspiAccessible> child { atspi_accessible_get_child_at_index(accessible, index, nullptr) })
            node.children.append(readNode(child.get(), budget, true));
    }
    return node;
}

// For an event's source: a budget of one and no children, which also makes readNode fetch the
// extents.
AccessibleNode readElement(AtspiAccessible *accessible)
{
    int budget = 1;
    return readNode(accessible, budget, false);
}

// The first element below `accessible` (or itself) on screen with this role and name, depth first.
Owned<AtspiAccessible> findShowingElement(AtspiAccessible *accessible, const QString &role, const QString &name,
                                          int &budget)
{
    --budget;
    const Owned<AtspiStateSet> states { atspi_accessible_get_state_set(accessible) };
    // A hidden element ends the search of its whole branch, so an element reported as showing
    // below a hidden parent is not found.
    if (!states || !atspi_state_set_contains(states.get(), ATSPI_STATE_SHOWING))
        return nullptr;
    if (takeText(atspi_accessible_get_role_name(accessible, nullptr)) == role
        && takeText(atspi_accessible_get_name(accessible, nullptr)) == name)
        return Owned<AtspiAccessible>(static_cast<AtspiAccessible *>(g_object_ref(accessible)));
    const int count = atspi_accessible_get_child_count(accessible, nullptr);
    for (int index = 0; index < count && budget > 0; ++index) {
        if (Owned<AtspiAccessible> child { atspi_accessible_get_child_at_index(accessible, index, nullptr) }) {
            if (Owned<AtspiAccessible> found = findShowingElement(child.get(), role, name, budget))
                return found;
        }
    }
    return nullptr;
}

// Lists the events for a failure message, for example: button "Open", frame "Main". No events give
// "none".
QString describe(const QList<AccessibleNode> &events)
{
    QStringList names;
    for (const AccessibleNode &node : events)
        names.append(QStringLiteral("%1 \"%2\"").arg(node.role, node.name));
    return names.isEmpty() ? QStringLiteral("none") : names.join(QStringLiteral(", "));
}
}

// Tests the node itself, then its children depth first, and returns the first exact match. The
// pointer leads into this tree, so it lasts no longer than the tree and does not survive a change
// to the children lists above it.
const AccessibleNode *AccessibleNode::find(const QString &role, const QString &name) const
{
    if (this->role == role && this->name == name)
        return this;
    for (const AccessibleNode &child : children) {
        if (const AccessibleNode *found = child.find(role, name))
            return found;
    }
    return nullptr;
}

// The same walk as find, with the role left open: of two elements with one name, the outer or
// earlier one is returned.
const AccessibleNode *AccessibleNode::findNamed(const QString &name) const
{
    if (this->name == name)
        return this;
    for (const AccessibleNode &child : children) {
        if (const AccessibleNode *found = child.findNamed(name))
            return found;
    }
    return nullptr;
}

// Unlike findShowingElement, this goes on below a node that is not showing, since it reads a
// finished copy and each node carries its own states.
const AccessibleNode *AccessibleNode::findShowing(const QString &name) const
{
    if (this->name == name && has(QStringLiteral("showing")))
        return this;
    for (const AccessibleNode &child : children) {
        if (const AccessibleNode *found = child.findShowing(name))
            return found;
    }
    return nullptr;
}

// One line per node, indented by two spaces a level, so a grandchild of the starting node begins
// after four spaces.
std::string AccessibleNode::outline(int depth) const
{
    std::string lines = std::string(size_t(depth) * 2, ' ') + role.toStdString() + " \"" + name.toStdString() + "\"\n";
    for (const AccessibleNode &child : children)
        lines += child.outline(depth + 1);
    return lines;
}

// The libatspi side, on the worker's thread only. Each kind of event is kept per process; a waiter
// takes the first kept event of its process and name, and every event before it.
class AccessibleTree::Connection {
public:
    // Has to run on the worker's thread. Each listener's address goes to libatspi as callback
    // data, so the Connection must stay where it was built until its destructor has deregistered
    // them.
    explicit Connection(GLibWorker &worker)
    {
        atspi_init();
        // Without a bus m_open stays false: reads and actions then throw at once, while a wait
        // runs to its deadline.
        if (!atspi_get_a11y_bus())
            return;
        // Has libatspi deliver its events through the worker's main context, which is what keeps
        // onEvent and the waiters on one thread without a lock.
        atspi_set_main_context(worker.context());
        atspi_set_timeout(kCallTimeoutMilliseconds, kCallTimeoutMilliseconds);
        m_open = true;
        for (Listener &listener : m_listeners) {
            listener.connection = this;
            listener.listener = atspi_event_listener_new(&Connection::onEvent, &listener, nullptr);
            // A single refused registration leaves m_open false, and the listeners after it are
            // created but not registered.
            m_open = m_open && atspi_event_listener_register(listener.listener, kEventNames[int(listener.kind)], nullptr);
        }
    }

    ~Connection()
    {
        // Finishes each promise that is still open, so no future stays pending. Timeouts still
        // attached to the context recognize the finished promise.
        for (Waiter &waiter : std::exchange(m_waiters, {}))
            fail(waiter, QStringLiteral("the accessible tree was closed"));
        for (const Listener &listener : m_listeners) {
            if (!listener.listener)
                continue;
            // Comes before the members go, as the callback data points into m_listeners.
            atspi_event_listener_deregister(listener.listener, kEventNames[int(listener.kind)], nullptr);
            g_object_unref(listener.listener);
        }
    }

    AccessibleNode application(qint32 pid, QDeadlineTimer deadline, bool accessibilityOn)
    {
        if (!m_open)
            throw AccessibleTreeError("the accessibility bus cannot be reached");
        // Looks at least once, even when the deadline passed while the call was queued.
        do {
            if (Owned<AtspiAccessible> found = findApplication(pid)) {
                int budget = kNodeLimit;
                return readNode(found.get(), budget, true);
            }
            // Blocks the worker's thread for the interval, so other work handed to the worker
            // waits as well.
            g_usleep(gulong(std::chrono::microseconds(kLookInterval).count()));
        } while (!deadline.hasExpired());
        std::string message = "no application of process " + std::to_string(pid) + " is on the accessibility bus";
        if (!accessibilityOn)
            message += ": the desktop's accessibility switch (org.a11y.Status IsEnabled) is off, and a Qt 6 "
                       "application started while it is off exposes nothing";
        throw AccessibleTreeError(message);
    }

    // Does the action named `actionName` (none: the first) of the element.
    std::chrono::milliseconds activate(qint32 pid, const QString &role, const QString &name,
                                       const std::optional<QString> &actionName, QDeadlineTimer deadline)
    {
        std::chrono::milliseconds answered {};
        const QString does = actionName ? QStringLiteral("has the action ") + *actionName : QStringLiteral("acts");
        // Each try overwrites `answered`. The value is returned after a successful try alone,
        // since actOn throws otherwise, and it covers just the action's call, not the search or
        // earlier tries.
        actOn(pid, role, name, deadline, does, [&](AtspiAccessible *element) {
            const Owned<AtspiAction> action { atspi_accessible_get_action_iface(element) };
            const int index = action ? actionIndex(action.get(), actionName) : -1;
            GError *error = nullptr;
            QElapsedTimer answer;
            answer.start();
            // With no matching action the call is skipped and `error` stays null, so the try
            // counts as failed and actOn looks again.
            const bool done = index >= 0 && atspi_action_do_action(action.get(), index, &error);
            answered = std::chrono::milliseconds(answer.elapsed());
            return succeeded(done, error);
        });
        return answered;
    }

    // Each try writes through the element's editable-text interface. An element without it counts
    // as a failed try, so a field that becomes editable before the deadline is still filled.
    void enterText(qint32 pid, const QString &role, const QString &name, const QString &text, TextEntry entry,
                   QDeadlineTimer deadline)
    {
        const QByteArray utf8 = text.toUtf8();
        actOn(pid, role, name, deadline, QStringLiteral("takes text"), [&](AtspiAccessible *element) {
            const Owned<AtspiEditableText> editable { atspi_accessible_get_editable_text_iface(element) };
            if (!editable)
                return false;
            GError *error = nullptr;
            switch (entry) {
            case TextEntry::setContents:
                // The error is passed to succeeded() by reference, so it is read after the call
                // has set it, whatever order the arguments are evaluated in.
                return succeeded(atspi_editable_text_set_text_contents(editable.get(), utf8.constData(), &error), error);
            case TextEntry::deleteAndInsert: {
                const Owned<AtspiText> shown { atspi_accessible_get_text_iface(element) };
                const gint count = shown ? atspi_text_get_character_count(shown.get(), &error) : 0;
                // A failed count stops the chain before anything is deleted. After the deletion
                // the field is empty, so the insertion goes to position 0. If a later link fails,
                // the next try starts again with a fresh count.
                return succeeded(error == nullptr, error)
                    && succeeded(atspi_editable_text_delete_text(editable.get(), 0, count, &error), error)
                    && succeeded(atspi_editable_text_insert_text(editable.get(), 0, utf8.constData(), utf8.size(), &error),
                                 error);
            }
            }
            return false;
        });
    }

    // Settles `promise` with the next `kind` event of `pid` named `name`, now or when it comes,
    // or fails it at the deadline.
    void wait(EventKind kind, qint32 pid, std::optional<QString> name, QDeadlineTimer deadline,
              std::shared_ptr<QPromise<AccessibleNode>> promise)
    {
        // Joins the end of the queue first, so that settleWaiters can serve it from events kept
        // before the wait began, after any earlier waiter for the same events.
        m_waiters.append({ kind, pid, std::move(name), promise });
        settleWaiters();
        if (promise->future().isFinished())
            return;
        // A deadline that has passed gives 0 and not a negative number, which would turn into a
        // huge unsigned interval. The timeout then fires as soon as the loop runs.
        GSource *timeout = g_timeout_source_new(guint(std::max<qint64>(deadline.remainingTime(), 0)));
        // Lives on the heap because it outlasts this call; the source owns it and deletes it
        // through the notifier given below. It holds the promise too, so the test for a finished
        // one works after the waiter is gone.
        auto *expire = new std::function<void()>([this, promise] {
            // A time-out that fires after the connection is gone finds its promise finished (the
            // connection fails its waiters as it goes) and touches nothing else.
            if (promise->future().isFinished())
                return;
            // The search cannot miss: a waiter leaves the list when its promise is finished, and
            // this promise is not.
            const auto waiter = std::find_if(m_waiters.begin(), m_waiters.end(),
                                             [&](const Waiter &each) { return each.promise == promise; });
            const int kind = int(waiter->kind);
            // Events already taken come before those still kept, so the message lists all that
            // arrived for this process and kind, in order.
            fail(*waiter, QStringLiteral("no awaited event came by the deadline; events seen: %1")
                              .arg(describe(m_seen[kind].value(waiter->pid) + m_events[kind].value(waiter->pid))));
            // After fail(), which still uses the waiter that the iterator points to.
            m_waiters.erase(waiter);
        });
        // GLib takes a plain function, so the closure travels as its data. Returning
        // G_SOURCE_REMOVE makes the timeout fire once, and removing the source runs the deleter.
        g_source_set_callback(timeout, [](gpointer data) {
            (*static_cast<std::function<void()> *>(data))();
            return gboolean(G_SOURCE_REMOVE);
        }, expire, [](gpointer data) { delete static_cast<std::function<void()> *>(data); });
        // Uses the context of the calling thread, so wait() has to run on the worker for the
        // timeout to fire there.
        g_source_attach(timeout, g_main_context_get_thread_default());
        // The context holds a reference of its own from here on.
        g_source_unref(timeout);
    }

private:
    // Indexed by the integer value of EventKind, as are m_events and m_seen; a new kind needs its
    // place in all three and in m_listeners.
    static constexpr const char *kEventNames[] = { "object:state-changed:focused", "object:state-changed:showing",
                                                   "object:state-changed:expanded" };

    // The data given to the static callback: it tells which kind fired and leads back to the
    // connection.
    struct Listener {
        EventKind kind;
        Connection *connection = nullptr;
        AtspiEventListener *listener = nullptr;
    };

    // One open request for an event. The promise is shared with the timeout, so whichever comes
    // second can see that it is already finished.
    struct Waiter {
        EventKind kind;
        qint32 pid;
        // None: any name.
        std::optional<QString> name;
        std::shared_ptr<QPromise<AccessibleNode>> promise;
    };

    using EventsByProcess = QMap<qint32, QList<AccessibleNode>>;

    // Calls `act` with the element of `pid` on screen with this role and name until it succeeds,
    // looking again until `deadline`; then fails with AccessibleTreeError ("shows no … that `does`").
    template<typename Act>
    void actOn(qint32 pid, const QString &role, const QString &name, QDeadlineTimer deadline, const QString &does, Act act)
    {
        if (!m_open)
            throw AccessibleTreeError("the accessibility bus cannot be reached");
        do {
            // The application and the element are looked up afresh on each pass, so one that
            // appears late or is replaced meanwhile is still found.
            if (Owned<AtspiAccessible> application = findApplication(pid)) {
                int budget = kNodeLimit;
                if (Owned<AtspiAccessible> found = findShowingElement(application.get(), role, name, budget)) {
                    // A false result is not final: the element may gain the action or accept the
                    // text on a later look.
                    if (act(found.get()))
                        return;
                }
            }
            g_usleep(gulong(std::chrono::microseconds(kLookInterval).count()));
        } while (!deadline.hasExpired());
        // Reads, for example: process 42 shows no button "Save" that takes text. The three strings
        // go in with one arg() call, so a percent sign in an element's name is not taken for a
        // placeholder.
        throw AccessibleTreeError(
            QStringLiteral("process %1 shows no %2 \"%3\" that %4").arg(pid).arg(role, name, does).toStdString());
    }

    // The index of the action named `name` (in any case; none: the first), -1 when there is none such.
    static int actionIndex(AtspiAction *action, const std::optional<QString> &name)
    {
        const int count = atspi_action_get_n_actions(action, nullptr);
        for (int index = 0; index < count; ++index) {
            // Without a name the first index is returned before the action's name is fetched. An
            // error in the count gives a negative number and so ends in -1.
            if (!name || takeText(atspi_action_get_action_name(action, index, nullptr)).compare(*name, Qt::CaseInsensitive) == 0)
                return index;
        }
        return -1;
    }

    // Whether a call succeeded; its error, if any, is freed.
    static bool succeeded(bool done, GError *&error)
    {
        // A set error outweighs `done`. The pointer is cleared because the next call in a chain
        // needs a null one to report into.
        if (error) {
            g_error_free(error);
            error = nullptr;
            return false;
        }
        return done;
    }

    // Goes through the children of the accessibility desktop, which are the registered
    // applications, and returns the first of this process. It is null when there is no desktop or
    // no match.
    Owned<AtspiAccessible> findApplication(qint32 pid)
    {
        const Owned<AtspiAccessible> desktop { atspi_get_desktop(0) };
        const int count = desktop ? atspi_accessible_get_child_count(desktop.get(), nullptr) : 0;
        for (int index = 0; index < count; ++index) {
            // Not const, because returning it moves it out.
            Owned<AtspiAccessible> child { atspi_accessible_get_child_at_index(desktop.get(), index, nullptr) };
            if (child && pidOf(child.get()) == pid)
                return child;
        }
        return nullptr;
    }

    // Remembers the process of each bus name, so repeated looks and events do not ask the same
    // application again. A failure gives -1, which matches no process, and is not remembered, so
    // the next look asks anew.
    qint32 pidOf(AtspiAccessible *accessible)
    {
        const QString busName = accessible->parent.app && accessible->parent.app->bus_name
            ? QString::fromUtf8(accessible->parent.app->bus_name)
            : QString();
        if (const auto known = m_pidByBusName.find(busName); known != m_pidByBusName.end())
            return *known;
        GError *error = nullptr;
        const guint pid = atspi_accessible_get_process_id(accessible, &error);
        if (error) {
            g_error_free(error);
            return -1;
        }
        m_pidByBusName.insert(busName, qint32(pid));
        return qint32(pid);
    }

    // Keeps an element that gained the state (focused, showing); losing it is not kept, except
    // for expanded, whose loss is news too.
    static void onEvent(AtspiEvent *event, void *data)
    {
        const auto *listener = static_cast<const Listener *>(data);
        Connection &connection = *listener->connection;
        // detail1 is nonzero when the state was gained.
        if (event->source && (event->detail1 || listener->kind == EventKind::expansion)) {
            // The element is read at once, so the kept node shows it as it was around the event
            // even if it changes or goes before a waiter takes it.
            connection.m_events[int(listener->kind)][connection.pidOf(event->source)].append(readElement(event->source));
            connection.settleWaiters();
        }
        // The callback owns the event and frees it whether or not it was kept.
        g_boxed_free(atspi_event_get_type(), event);
    }

    // Goes through the waiters in the order they asked and gives each the first kept event that
    // fits. It runs after each new event and each new waiter, so between calls no kept event fits
    // an open waiter.
    void settleWaiters()
    {
        for (auto waiter = m_waiters.begin(); waiter != m_waiters.end();) {
            QList<AccessibleNode> &events = m_events[int(waiter->kind)][waiter->pid];
            const auto match = std::find_if(events.begin(), events.end(),
                                            [&](const AccessibleNode &node) { return !waiter->name || node.name == *waiter->name; });
            if (match == events.end()) {
                ++waiter;
                continue;
            }
            const AccessibleNode found = *match;
            // With A, B and C kept and B awaited, A and B move to m_seen and C stays. A later wait
            // for A then needs a new event, which keeps successive waits in the order things
            // happened.
            m_seen[int(waiter->kind)][waiter->pid].append(QList<AccessibleNode>(events.begin(), match + 1));
            // Invalidates `match`, which is why the node was copied out and the list for m_seen
            // built first.
            events.erase(events.begin(), match + 1);
            waiter->promise->addResult(found);
            waiter->promise->finish();
            waiter = m_waiters.erase(waiter);
        }
    }

    // Leaves the waiter in the list; the destructor has emptied the list beforehand, and the
    // timeout erases the entry afterwards.
    static void fail(Waiter &waiter, const QString &reason)
    {
        waiter.promise->setException(std::make_exception_ptr(AccessibleTreeError(reason.toStdString())));
        waiter.promise->finish();
    }

    bool m_open = false;
    // In the same order as kEventNames, though each listener finds its name by its kind.
    Listener m_listeners[3] = { { EventKind::focus }, { EventKind::showing }, { EventKind::expansion } };
    QMap<QString, qint32> m_pidByBusName;
    // Per kind: the events not taken yet, and those taken, for a failure's message.
    EventsByProcess m_events[3];
    EventsByProcess m_seen[3];
    // Holds requests whose promises are still unfinished, in the order they were made.
    QList<Waiter> m_waiters;
};

AccessibleTree::AccessibleTree()
    : m_worker(std::make_shared<GLibWorker>(QStringLiteral("accessible tree")))
{
    // The connection is built on the worker, where its listeners belong. The raw worker pointer is
    // enough, as the constructor waits for the result while m_worker keeps the worker alive.
    QFuture<std::shared_ptr<Connection>> opened =
        m_worker->perform([worker = m_worker.get()] { return std::make_shared<Connection>(*worker); });
    // Opening asks only the session bus and the accessibility bus, never a target.
    opened.waitForFinished();
    m_connection = opened.result();
}

AccessibleTree::~AccessibleTree()
{
    // Hands the reference to the worker, so that libatspi is taken down on the thread that uses it
    // and not on the caller's. A queued task holds its own reference, so the connection ends with
    // whichever goes last.
    m_worker->dispatch([connection = std::move(m_connection)]() mutable { connection.reset(); });
}

QFuture<AccessibleNode> AccessibleTree::application(qint32 pid, std::chrono::milliseconds deadline)
{
    // Read on the caller's thread before the search starts; it changes nothing but the wording of
    // a failure.
    const bool accessibilityOn = AccessibilityBusStatus::shared().isEnabled();
    // The timer starts here and not on the worker, so time spent queued behind other work counts
    // against the deadline.
    return m_worker->perform([connection = m_connection, pid, deadline = QDeadlineTimer(deadline), accessibilityOn] {
        return connection->application(pid, deadline, accessibilityOn);
    });
}

QFuture<std::chrono::milliseconds> AccessibleTree::activate(qint32 pid, const QString &role, const QString &name,
                                                            std::chrono::milliseconds deadline)
{
    return m_worker->perform([connection = m_connection, pid, role, name, deadline = QDeadlineTimer(deadline)] {
        // No name means the first action the element offers.
        return connection->activate(pid, role, name, std::nullopt, deadline);
    });
}

// As above, but tied to one action, matched without regard to case; an element lacking it is
// looked at again until the deadline.
QFuture<std::chrono::milliseconds> AccessibleTree::activate(qint32 pid, const QString &role, const QString &name,
                                                            const QString &action, std::chrono::milliseconds deadline)
{
    return m_worker->perform([connection = m_connection, pid, role, name, action, deadline = QDeadlineTimer(deadline)] {
        return connection->activate(pid, role, name, action, deadline);
    });
}

// The strings are copied into the task, so the caller's may go before the worker gets to them.
QFuture<void> AccessibleTree::enterText(qint32 pid, const QString &role, const QString &name, const QString &text,
                                        TextEntry entry, std::chrono::milliseconds deadline)
{
    return m_worker->perform([connection = m_connection, pid, role, name, text, entry, deadline = QDeadlineTimer(deadline)] {
        connection->enterText(pid, role, name, text, entry, deadline);
    });
}

// May be answered by a focus event that came before this call, if no earlier wait has taken or
// passed it.
QFuture<AccessibleNode> AccessibleTree::nextFocus(qint32 pid, const QString &name, std::chrono::milliseconds deadline)
{
    return nextEvent(EventKind::focus, pid, name, deadline);
}

// Takes the oldest focus event still kept for the process, whatever its name.
QFuture<AccessibleNode> AccessibleTree::nextFocus(qint32 pid, std::chrono::milliseconds deadline)
{
    return nextEvent(EventKind::focus, pid, std::nullopt, deadline);
}

QFuture<AccessibleNode> AccessibleTree::nextShown(qint32 pid, const QString &name, std::chrono::milliseconds deadline)
{
    return nextEvent(EventKind::showing, pid, name, deadline);
}

// Answers to opening and closing alike; the node's "expanded" state tells which it was.
QFuture<AccessibleNode> AccessibleTree::nextExpansion(qint32 pid, const QString &name, std::chrono::milliseconds deadline)
{
    return nextEvent(EventKind::expansion, pid, name, deadline);
}

// The future is handed out before the worker sees the request. The task merely registers the
// waiter and returns, so the worker is free to receive the event that settles it.
QFuture<AccessibleNode> AccessibleTree::nextEvent(EventKind kind, qint32 pid, const std::optional<QString> &name,
                                                  std::chrono::milliseconds deadline)
{
    auto promise = std::make_shared<QPromise<AccessibleNode>>();
    // Marks the future as running, so it does not look finished or canceled while the request is
    // still queued.
    promise->start();
    QFuture<AccessibleNode> future = promise->future();
    m_worker->dispatch([connection = m_connection, kind, pid, name, deadline = QDeadlineTimer(deadline), promise] {
        connection->wait(kind, pid, name, deadline, promise);
    });
    return future;
}
