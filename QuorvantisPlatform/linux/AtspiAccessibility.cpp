// SPDX-License-Identifier: GPL-3.0-or-later
#include "AtspiAccessibility.h"

#include <QuorvantisFoundation/MainThread.h>

#include <QtDebug>

#include <atspi/atspi.h>

#include <algorithm>
#include <array>
#include <vector>

namespace {
constexpr const char *kFocusEvent = "object:state-changed:focused";

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template<typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// A GError out-parameter that frees itself.
class ErrorSlot {
public:
    ErrorSlot() = default;
    ErrorSlot(const ErrorSlot &) = delete;
    ErrorSlot &operator=(const ErrorSlot &) = delete;
    ~ErrorSlot() { g_clear_error(&m_error); }

    GError **out()
    {
        g_clear_error(&m_error);
        return &m_error;
    }
    bool failed() const { return m_error != nullptr; }
    QString message() const { return m_error ? QString::fromUtf8(m_error->message) : QString(); }

private:
    GError *m_error = nullptr;
};

std::shared_ptr<AtspiAccessible> adopt(AtspiAccessible *accessible)
{
    return accessible ? std::shared_ptr<AtspiAccessible>(accessible, GObjectUnref()) : nullptr;
}

// The wait allowed for the next call to a target: the per-call limit, cut to what is left of the
// caller's deadline; absent once nothing is left.
std::optional<std::chrono::milliseconds> callTimeout(const Deadline &deadline)
{
    const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline.remaining());
    if (remaining <= std::chrono::milliseconds::zero())
        return std::nullopt;
    return std::min(remaining, AtspiAccessibility::kCallTimeout);
}

// Bounds the next libatspi call to a target; false once the deadline is spent. libatspi's longer
// allowance for freshly started applications is switched off, since a probe may not wait that long.
bool startCall(const Deadline &deadline)
{
    const auto timeout = callTimeout(deadline);
    if (!timeout)
        return false;
    atspi_set_timeout(int(timeout->count()), 0);
    return true;
}

QString busNameOf(AtspiAccessible *accessible)
{
    const AtspiApplication *application = accessible->parent.app;
    return application && application->bus_name ? QString::fromUtf8(application->bus_name) : QString();
}

AccessibleElement elementOf(const std::shared_ptr<AtspiAccessible> &accessible)
{
    return {busNameOf(accessible.get()), QString::fromUtf8(accessible->parent.path), accessible};
}

AtspiAccessible *accessibleOf(const AccessibleElement &element)
{
    return static_cast<AtspiAccessible *>(element.handle.get());
}

// The element's states as the target reports them now. Asked over the bus directly: libatspi
// may send GetState a second time after a missed answer, which would double the wait, and its
// cached states could be stale. Absent when the deadline is spent or the target did not answer.
std::optional<std::array<quint32, 2>> currentStates(AtspiAccessible *accessible, const Deadline &deadline)
{
    const AtspiApplication *application = accessible->parent.app;
    const auto timeout = callTimeout(deadline);
    if (!application || !application->bus || !application->bus_name || !timeout)
        return std::nullopt;
    DBusMessage *call = dbus_message_new_method_call(application->bus_name, accessible->parent.path,
                                                     "org.a11y.atspi.Accessible", "GetState");
    if (!call)
        return std::nullopt;
    DBusError error;
    dbus_error_init(&error);
    DBusMessage *reply = dbus_connection_send_with_reply_and_block(application->bus, call,
                                                                   int(timeout->count()), &error);
    dbus_message_unref(call);
    dbus_error_free(&error);
    if (!reply)
        return std::nullopt;
    std::optional<std::array<quint32, 2>> states;
    DBusMessageIter iterator;
    DBusMessageIter words;
    if (dbus_message_iter_init(reply, &iterator) && dbus_message_iter_get_arg_type(&iterator) == DBUS_TYPE_ARRAY
        && dbus_message_iter_get_element_type(&iterator) == DBUS_TYPE_UINT32) {
        dbus_message_iter_recurse(&iterator, &words);
        states.emplace(std::array<quint32, 2>{0, 0});
        for (std::size_t i = 0; i < states->size() && dbus_message_iter_get_arg_type(&words) == DBUS_TYPE_UINT32;
             ++i, dbus_message_iter_next(&words))
            dbus_message_iter_get_basic(&words, &(*states)[i]);
    }
    dbus_message_unref(reply);
    return states;
}

bool hasState(const std::array<quint32, 2> &states, AtspiStateType state)
{
    return states[state / 32] & (1u << (state % 32));
}

GObjectPtr<AtspiText> textInterface(const AccessibleElement &element, const Deadline &deadline)
{
    AtspiAccessible *accessible = accessibleOf(element);
    if (!accessible || !startCall(deadline))
        return nullptr;
    return GObjectPtr<AtspiText>(atspi_accessible_get_text_iface(accessible));
}

std::optional<QString> textRange(AtspiText *text, int start, int end, const Deadline &deadline)
{
    if (!startCall(deadline))
        return std::nullopt;
    ErrorSlot error;
    gchar *utf8 = atspi_text_get_text(text, start, end, error.out());
    if (error.failed() || !utf8) {
        g_free(utf8);
        return std::nullopt;
    }
    QString result = QString::fromUtf8(utf8);
    g_free(utf8);
    return result;
}
}

std::unique_ptr<AtspiAccessibility> AtspiAccessibility::create()
{
    atspi_init();
    if (!atspi_get_a11y_bus()) {
        qWarning("Focused-text read-back unavailable: no accessibility bus");
        return nullptr;
    }
    std::unique_ptr<AtspiAccessibility> accessibility(new AtspiAccessibility);
    accessibility->m_listener = atspi_event_listener_new(&AtspiAccessibility::onFocusChanged,
                                                         accessibility.get(), nullptr);
    ErrorSlot error;
    if (!atspi_event_listener_register(accessibility->m_listener, kFocusEvent, error.out())) {
        qWarning("Focused-text read-back unavailable: %s", qPrintable(error.message()));
        return nullptr;
    }
    return accessibility;
}

AtspiAccessibility::~AtspiAccessibility()
{
    if (!m_listener)
        return;
    atspi_event_listener_deregister(m_listener, kFocusEvent, nullptr);
    g_object_unref(m_listener);
}

void AtspiAccessibility::onFocusChanged(AtspiEvent *event, void *self)
{
    auto *accessibility = static_cast<AtspiAccessibility *>(self);
    if (event->source) {
        const QString busName = busNameOf(event->source);
        auto &focused = accessibility->m_focusedByBusName;
        if (event->detail1)
            focused[busName] = adopt(static_cast<AtspiAccessible *>(g_object_ref(event->source)));
        else if (const auto kept = focused.find(busName);
                 kept != focused.end() && kept->second.get() == event->source)
            focused.erase(kept);
    }
    g_boxed_free(atspi_event_get_type(), event);
}

std::optional<AccessibleElement> AtspiAccessibility::focusedElement(qint32 pid, const Deadline &deadline)
{
    Q_ASSERT(isMainThread());
    const Node application = this->application(pid, deadline);
    if (!application)
        return std::nullopt;
    const QString busName = busNameOf(application.get());
    if (const auto kept = m_focusedByBusName.find(busName); kept != m_focusedByBusName.end()) {
        const Node candidate = kept->second;
        const auto states = currentStates(candidate.get(), deadline);
        if (states && hasState(*states, ATSPI_STATE_FOCUSED))
            return elementOf(candidate);
        m_focusedByBusName.erase(busName);
    }
    const Node found = searchFocused(application, deadline);
    if (!found)
        return std::nullopt;
    m_focusedByBusName[busName] = found;
    return elementOf(found);
}

AtspiAccessibility::Node AtspiAccessibility::application(qint32 pid, const Deadline &deadline)
{
    const GObjectPtr<AtspiAccessible> desktop(atspi_get_desktop(0));
    if (!desktop || !startCall(deadline))
        return nullptr;
    ErrorSlot error;
    const int count = atspi_accessible_get_child_count(desktop.get(), error.out());
    if (error.failed())
        return nullptr;
    Node found;
    std::map<QString, qint32> present;
    for (int i = 0; i < count; ++i) {
        if (!startCall(deadline))
            return found;
        const Node child = adopt(atspi_accessible_get_child_at_index(desktop.get(), i, error.out()));
        if (error.failed() || !child)
            continue;
        const QString busName = busNameOf(child.get());
        auto known = m_pidByBusName.find(busName);
        if (known == m_pidByBusName.end()) {
            const guint childPid = atspi_accessible_get_process_id(child.get(), error.out());
            if (error.failed())
                continue;
            known = m_pidByBusName.emplace(busName, qint32(childPid)).first;
        }
        present.insert(*known);
        if (known->second == pid && !found)
            found = child;
    }
    // The whole list was seen: forget applications that have left the bus.
    m_pidByBusName = std::move(present);
    std::erase_if(m_focusedByBusName,
                  [this](const auto &entry) { return !m_pidByBusName.contains(entry.first); });
    return found;
}

AtspiAccessibility::Node AtspiAccessibility::searchFocused(const Node &application, const Deadline &deadline)
{
    std::vector<Node> pending{application};
    ErrorSlot error;
    while (!pending.empty()) {
        const Node node = std::move(pending.back());
        pending.pop_back();
        if (deadline.hasExpired())
            return nullptr;
        const auto states = currentStates(node.get(), deadline);
        if (!states)
            continue;
        if (hasState(*states, ATSPI_STATE_FOCUSED))
            return node;
        // Hidden subtrees cannot hold the focus, and containers that manage their descendants
        // may have unbounded numbers of them.
        if (node != application
            && (!hasState(*states, ATSPI_STATE_SHOWING) || hasState(*states, ATSPI_STATE_MANAGES_DESCENDANTS)))
            continue;
        if (!startCall(deadline))
            return nullptr;
        const int count = atspi_accessible_get_child_count(node.get(), error.out());
        if (error.failed())
            continue;
        // Pushed last to first, so that the first child is looked at first.
        for (int i = count - 1; i >= 0; --i) {
            if (!startCall(deadline))
                return nullptr;
            if (Node child = adopt(atspi_accessible_get_child_at_index(node.get(), i, error.out())))
                pending.push_back(std::move(child));
        }
    }
    return nullptr;
}

std::optional<qsizetype> AtspiAccessibility::characterCount(const AccessibleElement &element,
                                                            const Deadline &deadline)
{
    Q_ASSERT(isMainThread());
    const auto text = textInterface(element, deadline);
    if (!text || !startCall(deadline))
        return std::nullopt;
    ErrorSlot error;
    const int count = atspi_text_get_character_count(text.get(), error.out());
    if (error.failed() || count < 0)
        return std::nullopt;
    return count;
}

std::optional<QString> AtspiAccessibility::text(const AccessibleElement &element, const Deadline &deadline)
{
    Q_ASSERT(isMainThread());
    const auto text = textInterface(element, deadline);
    if (!text)
        return std::nullopt;
    return textRange(text.get(), 0, -1, deadline);
}

std::optional<QString> AtspiAccessibility::selectedText(const AccessibleElement &element,
                                                        const Deadline &deadline)
{
    Q_ASSERT(isMainThread());
    const auto text = textInterface(element, deadline);
    if (!text || !startCall(deadline))
        return std::nullopt;
    ErrorSlot error;
    const int selections = atspi_text_get_n_selections(text.get(), error.out());
    if (error.failed() || selections < 1 || !startCall(deadline))
        return std::nullopt;
    AtspiRange *range = atspi_text_get_selection(text.get(), 0, error.out());
    if (error.failed() || !range) {
        g_free(range);
        return std::nullopt;
    }
    const int start = range->start_offset;
    const int end = range->end_offset;
    g_free(range);
    if (start >= end)
        return QString();
    return textRange(text.get(), start, end, deadline);
}

std::optional<bool> AtspiAccessibility::focusedElementIsPasswordText(qint32 pid, const Deadline &deadline)
{
    const auto element = focusedElement(pid, deadline);
    if (!element || !startCall(deadline))
        return std::nullopt;
    ErrorSlot error;
    const AtspiRole role = atspi_accessible_get_role(accessibleOf(*element), error.out());
    if (error.failed())
        return std::nullopt;
    return role == ATSPI_ROLE_PASSWORD_TEXT;
}
