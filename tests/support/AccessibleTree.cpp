// SPDX-License-Identifier: GPL-3.0-or-later
#include "AccessibleTree.h"

#include <QuorvantisPlatform/linux/AccessibilityBusStatus.h>
#include <QuorvantisPlatform/linux/GLibWorker.h>

#include <QDeadlineTimer>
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

const std::pair<AtspiStateType, const char *> kStates[] = {
    { ATSPI_STATE_FOCUSED, "focused" }, { ATSPI_STATE_FOCUSABLE, "focusable" },
    { ATSPI_STATE_ENABLED, "enabled" }, { ATSPI_STATE_SHOWING, "showing" },
    { ATSPI_STATE_SELECTED, "selected" }, { ATSPI_STATE_CHECKED, "checked" }, { ATSPI_STATE_EDITABLE, "editable" },
};

struct Unref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template<typename T>
using Owned = std::unique_ptr<T, Unref>;

QString takeText(gchar *text)
{
    QString result = QString::fromUtf8(text);
    g_free(text);
    return result;
}

// The element itself, with its children when `budget` allows; every call gives up on an error.
AccessibleNode readNode(AtspiAccessible *accessible, int &budget, bool withChildren)
{
    AccessibleNode node;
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
    if (Owned<AtspiValue> value { atspi_accessible_get_value_iface(accessible) })
        node.value = QString::number(atspi_value_get_current_value(value.get(), nullptr));
    if (!withChildren)
        return node;
    const int count = atspi_accessible_get_child_count(accessible, nullptr);
    for (int index = 0; index < count && budget > 0; ++index) {
        if (Owned<AtspiAccessible> child { atspi_accessible_get_child_at_index(accessible, index, nullptr) })
            node.children.append(readNode(child.get(), budget, true));
    }
    return node;
}

AccessibleNode readElement(AtspiAccessible *accessible)
{
    int budget = 1;
    return readNode(accessible, budget, false);
}

QString describe(const QList<AccessibleNode> &events)
{
    QStringList names;
    for (const AccessibleNode &node : events)
        names.append(QStringLiteral("%1 \"%2\"").arg(node.role, node.name));
    return names.isEmpty() ? QStringLiteral("none") : names.join(QStringLiteral(", "));
}
}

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

QList<const AccessibleNode *> AccessibleNode::findAll(const QString &role) const
{
    QList<const AccessibleNode *> found;
    if (this->role == role)
        found.append(this);
    for (const AccessibleNode &child : children)
        found.append(child.findAll(role));
    return found;
}

std::string AccessibleNode::outline(int depth) const
{
    std::string lines = std::string(size_t(depth) * 2, ' ') + role.toStdString() + " \"" + name.toStdString() + "\"\n";
    for (const AccessibleNode &child : children)
        lines += child.outline(depth + 1);
    return lines;
}

// The libatspi side, on the worker's thread only.
class AccessibleTree::Connection {
public:
    explicit Connection(GLibWorker &worker)
    {
        atspi_init();
        if (!atspi_get_a11y_bus())
            return;
        atspi_set_main_context(worker.context());
        atspi_set_timeout(kCallTimeoutMilliseconds, kCallTimeoutMilliseconds);
        m_focus = atspi_event_listener_new(&Connection::onFocus, this, nullptr);
        m_showing = atspi_event_listener_new(&Connection::onShowing, this, nullptr);
        m_open = atspi_event_listener_register(m_focus, "object:state-changed:focused", nullptr)
            && atspi_event_listener_register(m_showing, "object:state-changed:showing", nullptr);
    }

    ~Connection()
    {
        failWaiters(QStringLiteral("the accessible tree was closed"));
        for (auto [listener, event] : { std::pair { m_focus, "object:state-changed:focused" },
                                        std::pair { m_showing, "object:state-changed:showing" } }) {
            if (!listener)
                continue;
            atspi_event_listener_deregister(listener, event, nullptr);
            g_object_unref(listener);
        }
    }

    AccessibleNode application(qint32 pid, QDeadlineTimer deadline, bool accessibilityOn)
    {
        if (!m_open)
            throw AccessibleTreeError("the accessibility bus cannot be reached");
        do {
            if (Owned<AtspiAccessible> found = findApplication(pid)) {
                int budget = kNodeLimit;
                return readNode(found.get(), budget, true);
            }
            g_usleep(gulong(std::chrono::microseconds(kLookInterval).count()));
        } while (!deadline.hasExpired());
        std::string message = "no application of process " + std::to_string(pid) + " is on the accessibility bus";
        if (!accessibilityOn)
            message += ": the desktop's accessibility switch (org.a11y.Status IsEnabled) is off, and a Qt 6 "
                       "application started while it is off exposes nothing";
        throw AccessibleTreeError(message);
    }

    // Settles `promise` with the next focus event of `pid` named `name`, now or when it comes.
    void waitForFocus(qint32 pid, QString name, QDeadlineTimer deadline, std::shared_ptr<QPromise<AccessibleNode>> promise)
    {
        m_waiters.append({ pid, std::move(name), promise });
        settleWaiters();
        if (promise->future().isFinished())
            return;
        const auto remaining = std::max<qint64>(deadline.remainingTime(), 0);
        GSource *timeout = g_timeout_source_new(guint(remaining));
        auto *expire = new std::function<void()>([this, promise, pid] {
            if (promise->future().isFinished())
                return;
            m_waiters.removeIf([&](const Waiter &waiter) { return waiter.promise == promise; });
            promise->setException(std::make_exception_ptr(AccessibleTreeError(
                "no awaited focus event came by the deadline; focus events seen: " + describe(m_seen.value(pid)).toStdString())));
            promise->finish();
        });
        g_source_set_callback(timeout, [](gpointer data) {
            (*static_cast<std::function<void()> *>(data))();
            return gboolean(G_SOURCE_REMOVE);
        }, expire, [](gpointer data) { delete static_cast<std::function<void()> *>(data); });
        // A time-out that fires after the connection is gone finds its promise finished (the
        // connection fails its waiters as it goes) and touches nothing else.
        g_source_attach(timeout, g_main_context_get_thread_default());
        g_source_unref(timeout);
    }

    QList<AccessibleNode> shown(qint32 pid) const { return m_shown.value(pid); }

private:
    struct Waiter {
        qint32 pid;
        QString name;
        std::shared_ptr<QPromise<AccessibleNode>> promise;
    };

    Owned<AtspiAccessible> findApplication(qint32 pid)
    {
        const Owned<AtspiAccessible> desktop { atspi_get_desktop(0) };
        const int count = desktop ? atspi_accessible_get_child_count(desktop.get(), nullptr) : 0;
        for (int index = 0; index < count; ++index) {
            Owned<AtspiAccessible> child { atspi_accessible_get_child_at_index(desktop.get(), index, nullptr) };
            if (child && pidOf(child.get()) == pid)
                return child;
        }
        return nullptr;
    }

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

    static void onFocus(AtspiEvent *event, void *self)
    {
        auto *connection = static_cast<Connection *>(self);
        if (event->source && event->detail1) {
            connection->m_focusEvents[connection->pidOf(event->source)].append(readElement(event->source));
            connection->settleWaiters();
        }
        g_boxed_free(atspi_event_get_type(), event);
    }

    static void onShowing(AtspiEvent *event, void *self)
    {
        auto *connection = static_cast<Connection *>(self);
        if (event->source && event->detail1)
            connection->m_shown[connection->pidOf(event->source)].append(readElement(event->source));
        g_boxed_free(atspi_event_get_type(), event);
    }

    // Hands each waiter the first unconsumed focus event of its process with its name; the events
    // before it are consumed with it.
    void settleWaiters()
    {
        for (auto waiter = m_waiters.begin(); waiter != m_waiters.end();) {
            QList<AccessibleNode> &events = m_focusEvents[waiter->pid];
            const auto match = std::find_if(events.begin(), events.end(),
                                            [&](const AccessibleNode &node) { return node.name == waiter->name; });
            if (match == events.end()) {
                ++waiter;
                continue;
            }
            const AccessibleNode found = *match;
            m_seen[waiter->pid].append(QList<AccessibleNode>(events.begin(), match + 1));
            events.erase(events.begin(), match + 1);
            waiter->promise->addResult(found);
            waiter->promise->finish();
            waiter = m_waiters.erase(waiter);
        }
        for (auto [pid, events] : m_focusEvents.asKeyValueRange()) {
            const bool awaited = std::any_of(m_waiters.begin(), m_waiters.end(), [pid](const Waiter &w) { return w.pid == pid; });
            if (awaited) {
                m_seen[pid].append(events);
                events.clear();
            }
        }
    }

    void failWaiters(const QString &reason)
    {
        for (const Waiter &waiter : std::exchange(m_waiters, {})) {
            waiter.promise->setException(std::make_exception_ptr(AccessibleTreeError(reason.toStdString())));
            waiter.promise->finish();
        }
    }

    bool m_open = false;
    AtspiEventListener *m_focus = nullptr;
    AtspiEventListener *m_showing = nullptr;
    QMap<QString, qint32> m_pidByBusName;
    QMap<qint32, QList<AccessibleNode>> m_focusEvents;
    QMap<qint32, QList<AccessibleNode>> m_seen;
    QMap<qint32, QList<AccessibleNode>> m_shown;
    QList<Waiter> m_waiters;
};

AccessibleTree::AccessibleTree()
    : m_worker(std::make_shared<GLibWorker>(QStringLiteral("accessible tree")))
{
    QFuture<std::shared_ptr<Connection>> opened =
        m_worker->perform([worker = m_worker.get()] { return std::make_shared<Connection>(*worker); });
    // Opening asks only the session bus and the accessibility bus, never a target.
    opened.waitForFinished();
    m_connection = opened.result();
}

AccessibleTree::~AccessibleTree()
{
    m_worker->dispatch([connection = std::move(m_connection)]() mutable { connection.reset(); });
}

QFuture<AccessibleNode> AccessibleTree::application(qint32 pid, std::chrono::milliseconds deadline)
{
    const bool accessibilityOn = AccessibilityBusStatus::shared().isEnabled();
    return m_worker->perform([connection = m_connection, pid, deadline = QDeadlineTimer(deadline), accessibilityOn] {
        return connection->application(pid, deadline, accessibilityOn);
    });
}

QFuture<AccessibleNode> AccessibleTree::nextFocus(qint32 pid, const QString &name, std::chrono::milliseconds deadline)
{
    auto promise = std::make_shared<QPromise<AccessibleNode>>();
    promise->start();
    QFuture<AccessibleNode> future = promise->future();
    m_worker->dispatch([connection = m_connection, pid, name, deadline = QDeadlineTimer(deadline), promise] {
        connection->waitForFocus(pid, name, deadline, promise);
    });
    return future;
}

QFuture<QList<AccessibleNode>> AccessibleTree::shownElements(qint32 pid)
{
    return m_worker->perform([connection = m_connection, pid] { return connection->shown(pid); });
}
