// SPDX-License-Identifier: GPL-3.0-or-later
#include "AtspiConnection.h"

#include "GLibWorker.h"

#include <QuorvantisFoundation/Clock.h>

#include <QtDebug>

#include <atspi/atspi.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <unistd.h>

// libatspi's element for an object path of an application, made without a call to it (or the one
// it keeps already), with a reference of its own. libatspi exports it for its own use and declares
// it in no public header; its public calls reach an element only through its parent, by an index
// that not every toolkit counts the same way as the list of children it gives (GTK 4).
extern "C" AtspiAccessible *_atspi_ref_accessible(const char *app, const char *path);

// libatspi hands every D-Bus connection it makes (its bus, and the connection of its own that an
// application offers, opened when the application's answer comes in) to the process's default main
// context, whatever context it was given: the main thread's event loop would then serve that
// connection, and libatspi's state behind it, while the worker calls through it, which corrupts
// memory. The program defines this function in libatspi's stead and exports it (see the build of
// this layer), so that libatspi's own calls arrive here: a connection set up on a thread that runs a
// context of its own, as the worker does, is served by that context from its making.
extern "C" void atspi_dbus_connection_setup_with_g_main(DBusConnection *connection, GMainContext *context)
{
    using Setup = void (*)(DBusConnection *, GMainContext *);
    static const Setup library = [] {
        void *const handle = dlopen("libatspi.so.0", RTLD_LAZY | RTLD_NOLOAD);
        return handle ? reinterpret_cast<Setup>(dlsym(handle, "atspi_dbus_connection_setup_with_g_main")) : nullptr;
    }();
    GMainContext *const own = g_main_context_get_thread_default();
    if (own && (!context || context == g_main_context_default()))
        context = own;
    if (library && connection)
        library(connection, context);
}

#if defined(__SANITIZE_ADDRESS__)
// A libatspi call that gets no answer by its timeout is cancelled, and libatspi keeps the reference
// its answer would have released: the pending D-Bus call and what hangs on it (152 bytes) are never
// freed. The leak check at the program's end is told of that leak of the library's; a pending call
// of our own hangs on an object of ours, which the check still reports.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:_dbus_pending_call_new_unlocked\n";
}
#endif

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

// How long one call may wait for its answer. A search asks many elements and gives each the
// per-call limit, so that one slow element cannot take all its time; a read of a known field asks
// that field alone, and lets each answer take what is left of the caller's deadline, so that an
// answer missing at the end means the field did not answer in the caller's time.
enum class CallBound { perCall, deadline };

// The wait allowed for the next call to a target, cut to what is left of the caller's deadline;
// absent once nothing is left.
std::optional<std::chrono::milliseconds> callTimeout(const Deadline &deadline, CallBound bound = CallBound::perCall)
{
    const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline.remaining());
    if (remaining <= std::chrono::milliseconds::zero())
        return std::nullopt;
    return bound == CallBound::perCall ? std::min(remaining, AtspiConnection::kCallTimeout) : remaining;
}

// Bounds the next libatspi call to a target; false once the deadline is spent. libatspi's longer
// allowance for freshly started applications is switched off, since a probe may not wait that long.
bool startCall(const Deadline &deadline, CallBound bound = CallBound::perCall)
{
    const auto timeout = callTimeout(deadline, bound);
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

AtspiAccessible *accessibleOf(const AccessibleElement &element)
{
    return static_cast<AtspiAccessible *>(element.handle.get());
}

struct DBusMessageUnref {
    void operator()(DBusMessage *message) const { dbus_message_unref(message); }
};
using DBusReply = std::unique_ptr<DBusMessage, DBusMessageUnref>;

// An element of a target's tree as the bus names it: its application and its object path. The
// walk of a tree asks elements by their address alone; libatspi's element is made only for the one
// it finds.
struct Address {
    Address(const AtspiApplication *application, const char *path)
        : application(application)
        , path(path)
    {
    }
    Address(const AtspiAccessible *accessible)
        : application(accessible->parent.app)
        , path(accessible->parent.path)
    {
    }

    const AtspiApplication *application;
    const char *path;
};

// One call to the target over the bus directly, without arguments: libatspi may send a call a
// second time after a missed answer, which would double the wait, and its cached answers could be
// stale. Null when the deadline is spent or the target did not answer.
DBusReply callTarget(Address target, const char *method, const Deadline &deadline,
                     CallBound bound = CallBound::perCall)
{
    const AtspiApplication *application = target.application;
    const auto timeout = callTimeout(deadline, bound);
    if (!application || !application->bus || !application->bus_name || !target.path || !timeout)
        return nullptr;
    DBusMessage *call = dbus_message_new_method_call(application->bus_name, target.path,
                                                     "org.a11y.atspi.Accessible", method);
    if (!call)
        return nullptr;
    DBusError error;
    dbus_error_init(&error);
    DBusMessage *reply = dbus_connection_send_with_reply_and_block(application->bus, call,
                                                                   int(timeout->count()), &error);
    dbus_message_unref(call);
    dbus_error_free(&error);
    return DBusReply(reply);
}

// Iterates the reply's first argument when it is an array of `elementType`.
bool openArray(DBusMessage *reply, int elementType, DBusMessageIter &elements)
{
    DBusMessageIter iterator;
    if (!dbus_message_iter_init(reply, &iterator) || dbus_message_iter_get_arg_type(&iterator) != DBUS_TYPE_ARRAY
        || dbus_message_iter_get_element_type(&iterator) != elementType)
        return false;
    dbus_message_iter_recurse(&iterator, &elements);
    return true;
}

// The element's states as the target reports them now; absent when it did not answer.
std::optional<std::array<quint32, 2>> currentStates(Address element, const Deadline &deadline)
{
    const DBusReply reply = callTarget(element, "GetState", deadline);
    DBusMessageIter words;
    if (!reply || !openArray(reply.get(), DBUS_TYPE_UINT32, words))
        return std::nullopt;
    std::array<quint32, 2> states{0, 0};
    for (std::size_t i = 0; i < states.size() && dbus_message_iter_get_arg_type(&words) == DBUS_TYPE_UINT32;
         ++i, dbus_message_iter_next(&words))
        dbus_message_iter_get_basic(&words, &states[i]);
    return states;
}

// The object paths of the element's children within its own application, in their order; absent
// when the target did not answer in time. One call however many children there are.
std::optional<std::vector<std::string>> childPaths(Address element, const Deadline &deadline)
{
    const DBusReply reply = callTarget(element, "GetChildren", deadline);
    DBusMessageIter children;
    if (!reply || !openArray(reply.get(), DBUS_TYPE_STRUCT, children))
        return std::nullopt;
    std::vector<std::string> paths;
    for (; dbus_message_iter_get_arg_type(&children) == DBUS_TYPE_STRUCT; dbus_message_iter_next(&children)) {
        DBusMessageIter fields;
        dbus_message_iter_recurse(&children, &fields);
        const char *busName = nullptr;
        const char *path = nullptr;
        if (dbus_message_iter_get_arg_type(&fields) != DBUS_TYPE_STRING)
            return std::nullopt;
        dbus_message_iter_get_basic(&fields, &busName);
        if (!dbus_message_iter_next(&fields) || dbus_message_iter_get_arg_type(&fields) != DBUS_TYPE_OBJECT_PATH)
            return std::nullopt;
        dbus_message_iter_get_basic(&fields, &path);
        // An element another process shows inside this one is not this application's field.
        paths.emplace_back(std::strcmp(busName, element.application->bus_name) == 0 ? path : "");
    }
    return paths;
}

// How well the element serves as the focused text field: editable text before read-only text
// before none.
enum class TextSupport { none, readOnly, editable };

// What the element's interfaces offer a search for the focused field.
struct Interfaces {
    TextSupport text = TextSupport::none;
    // It can be asked for its focused descendants in one call.
    bool collection = false;
};

// Absent when the target did not answer in time: an element that did not say is not one without
// text.
std::optional<Interfaces> interfacesOf(Address element, const Deadline &deadline)
{
    const DBusReply reply = callTarget(element, "GetInterfaces", deadline);
    DBusMessageIter names;
    if (!reply || !openArray(reply.get(), DBUS_TYPE_STRING, names))
        return std::nullopt;
    Interfaces interfaces;
    for (; dbus_message_iter_get_arg_type(&names) == DBUS_TYPE_STRING; dbus_message_iter_next(&names)) {
        const char *name = nullptr;
        dbus_message_iter_get_basic(&names, &name);
        if (std::strcmp(name, "org.a11y.atspi.EditableText") == 0)
            interfaces.text = TextSupport::editable;
        else if (std::strcmp(name, "org.a11y.atspi.Text") == 0 && interfaces.text == TextSupport::none)
            interfaces.text = TextSupport::readOnly;
        else if (std::strcmp(name, "org.a11y.atspi.Collection") == 0)
            interfaces.collection = true;
    }
    return interfaces;
}

TextSupport textSupport(Address element, const Deadline &deadline)
{
    const auto interfaces = interfacesOf(element, deadline);
    return interfaces ? interfaces->text : TextSupport::none;
}

// The element's role as the target tells it now (a toolkit may turn a password field into a plain
// one and back); absent when it did not answer in time.
std::optional<quint32> currentRole(Address element, const Deadline &deadline, CallBound bound)
{
    const DBusReply reply = callTarget(element, "GetRole", deadline, bound);
    DBusMessageIter iterator;
    if (!reply || !dbus_message_iter_init(reply.get(), &iterator)
        || dbus_message_iter_get_arg_type(&iterator) != DBUS_TYPE_UINT32)
        return std::nullopt;
    quint32 role = 0;
    dbus_message_iter_get_basic(&iterator, &role);
    return role;
}

// Menus and their bars hold only items, never a text field, and a toolkit may list every menu of
// an application there: they are not entered.
bool holdsNoTextField(Address element, const Deadline &deadline)
{
    const auto role = currentRole(element, deadline, CallBound::perCall);
    return role && (*role == ATSPI_ROLE_MENU_BAR || *role == ATSPI_ROLE_MENU);
}

// An element whose role was told, and when: a read of a field's text asks for its count, its text
// and its selection one after the other, and a busy target answers each call late. A role told
// within the last second stands for all of them.
struct RoleTold {
    QString busName;
    QString path;
    quint32 role = 0;
    std::chrono::steady_clock::time_point at;
};
constexpr std::chrono::seconds kRoleStandsFor{1};

// Whether the element's text may be read at all. A password field's is never read, not even its
// masked form or its length; an element whose role was not told in time is not read either, since
// it may be one.
bool mayReadText(AtspiAccessible *accessible, const Deadline &deadline, CallBound bound)
{
    // Each connection makes its calls on a thread of its own.
    thread_local std::optional<RoleTold> lastTold;
    const QString busName = busNameOf(accessible);
    const QString path = QString::fromUtf8(accessible->parent.path);
    const auto now = std::chrono::steady_clock::now();
    if (!lastTold || lastTold->busName != busName || lastTold->path != path || now - lastTold->at > kRoleStandsFor) {
        const auto role = currentRole(accessible, deadline, bound);
        if (!role)
            return false;
        lastTold = RoleTold{busName, path, *role, now};
    }
    return lastTold->role != ATSPI_ROLE_PASSWORD_TEXT;
}

bool hasState(const std::array<quint32, 2> &states, AtspiStateType state)
{
    return states[state / 32] & (1u << (state % 32));
}

// The element's text interface, once its role allows its text to be read.
GObjectPtr<AtspiText> textInterface(const AccessibleElement &element, const Deadline &deadline,
                                    CallBound bound = CallBound::perCall)
{
    AtspiAccessible *accessible = accessibleOf(element);
    if (!accessible || !mayReadText(accessible, deadline, bound) || !startCall(deadline, bound))
        return nullptr;
    return GObjectPtr<AtspiText>(atspi_accessible_get_text_iface(accessible));
}

// The address of the document the element shows (DocURL, else URI); absent when it is no document
// or names none.
std::optional<QString> documentAddress(AtspiAccessible *accessible, const Deadline &deadline)
{
    if (!startCall(deadline))
        return std::nullopt;
    const GObjectPtr<AtspiDocument> document(atspi_accessible_get_document_iface(accessible));
    if (!document)
        return std::nullopt;
    for (const char *attribute : {"DocURL", "URI"}) {
        if (!startCall(deadline))
            return std::nullopt;
        ErrorSlot error;
        gchar *value = atspi_document_get_document_attribute_value(document.get(), const_cast<gchar *>(attribute),
                                                                   error.out());
        if (!error.failed() && value) {
            QString address = QString::fromUtf8(value);
            g_free(value);
            return address;
        }
        g_free(value);
    }
    return std::nullopt;
}

// The UTF-16 offset of the code point at `codePoints` in `text`; absent past its end.
std::optional<qsizetype> utf16Offset(const QString &text, int codePoints)
{
    qsizetype offset = 0;
    for (int seen = 0; seen < codePoints; ++seen) {
        if (offset >= text.size())
            return std::nullopt;
        offset += text.at(offset).isHighSurrogate() && offset + 1 < text.size() ? 2 : 1;
    }
    return offset;
}

std::optional<QString> textRange(AtspiText *text, int start, int end, const Deadline &deadline,
                                 CallBound bound = CallBound::perCall)
{
    if (!startCall(deadline, bound))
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

std::shared_ptr<AtspiConnection> AtspiConnection::open(std::weak_ptr<GLibWorker> worker)
{
    const std::shared_ptr<GLibWorker> owner = worker.lock();
    if (!atspi_get_a11y_bus()) {
        qWarning("Focused-text read-back unavailable: no accessibility bus");
        return nullptr;
    }
    // libatspi queues the events it hears for its main context: that is the worker's before the
    // first of them can arrive.
    atspi_set_main_context(owner->context());
    atspi_init();
    std::shared_ptr<AtspiConnection> connection(new AtspiConnection(std::move(worker)));
    connection->m_listener = atspi_event_listener_new(&AtspiConnection::onFocusChanged, connection.get(), nullptr);
    ErrorSlot error;
    if (!atspi_event_listener_register(connection->m_listener, kFocusEvent, error.out())) {
        qWarning("Focused-text read-back unavailable: %s", qPrintable(error.message()));
        return nullptr;
    }
    connection->m_forgetting = g_timeout_source_new_seconds(guint(kOwnElementsInterval.count()));
    g_source_set_callback(connection->m_forgetting, &AtspiConnection::forgetOwnElements, connection.get(), nullptr);
    g_source_attach(connection->m_forgetting, owner->context());
    return connection;
}

AtspiConnection::AtspiConnection(std::weak_ptr<GLibWorker> worker)
    : m_worker(std::move(worker))
{
}

AtspiConnection::~AtspiConnection()
{
    if (m_forgetting) {
        g_source_destroy(m_forgetting);
        g_source_unref(m_forgetting);
    }
    if (m_ownApplication)
        g_object_unref(m_ownApplication);
    if (!m_listener)
        return;
    atspi_event_listener_deregister(m_listener, kFocusEvent, nullptr);
    g_object_unref(m_listener);
}

void AtspiConnection::onFocusChanged(AtspiEvent *event, void *self)
{
    auto *connection = static_cast<AtspiConnection *>(self);
    if (event->source) {
        const QString busName = busNameOf(event->source);
        auto &focused = connection->m_focusedByBusName;
        if (event->detail1)
            focused[busName] = Focused{adopt(static_cast<AtspiAccessible *>(g_object_ref(event->source))), std::nullopt};
        else if (const auto kept = focused.find(busName);
                 kept != focused.end() && kept->second.node.get() == event->source)
            focused.erase(kept);
    }
    g_boxed_free(atspi_event_get_type(), event);
}

int AtspiConnection::forgetOwnElements(void *self)
{
    auto *connection = static_cast<AtspiConnection *>(self);
    if (!connection->m_ownApplication) {
        const Deadline deadline(systemClock(), systemClock().now() + kCallTimeout);
        const Node own = connection->application(qint32(getpid()), deadline);
        if (!own || !own->parent.app)
            return G_SOURCE_CONTINUE;
        connection->m_ownApplication = static_cast<AtspiApplication *>(g_object_ref(own->parent.app));
    }
    // The application's root stays: the desktop lists it.
    AtspiApplication *const own = connection->m_ownApplication;
    if (own->hash) {
        g_hash_table_foreach_remove(
            own->hash, [](gpointer, gpointer element, gpointer root) -> gboolean { return element != root; },
            own->root);
    }
    return G_SOURCE_CONTINUE;
}

// The element's reference is given back on the worker, which owns every libatspi object; once the
// worker is gone nothing else uses libatspi.
AccessibleElement AtspiConnection::elementOf(const Node &node) const
{
    auto *accessible = static_cast<AtspiAccessible *>(g_object_ref(node.get()));
    std::shared_ptr<void> handle(accessible, [worker = m_worker](void *object) {
        const std::shared_ptr<GLibWorker> owner = worker.lock();
        if (owner && !owner->isCurrent())
            owner->dispatch([object] { g_object_unref(object); });
        else
            g_object_unref(object);
    });
    return {busNameOf(accessible), QString::fromUtf8(accessible->parent.path), std::move(handle)};
}

bool AtspiConnection::hasApplication(qint32 pid, const Deadline &deadline)
{
    return application(pid, deadline) != nullptr;
}

std::optional<AccessibleElement> AtspiConnection::focusedElement(qint32 pid, const Deadline &deadline)
{
    const Node application = this->application(pid, deadline);
    if (!application)
        return std::nullopt;
    const Node found = focusedNode(application, deadline);
    return found ? std::optional(elementOf(found)) : std::nullopt;
}

AtspiConnection::Node AtspiConnection::focusedNode(const Node &application, const Deadline &deadline)
{
    const QString busName = busNameOf(application.get());
    if (const auto kept = m_focusedByBusName.find(busName); kept != m_focusedByBusName.end()) {
        // A focus event may name a container; only a field with text is taken without a walk.
        // A busy target that does not say in time whether it still has the focus, or what the
        // element offers, is taken at its last word: a walk would ask it far more. What an
        // element offers does not change, so that is asked once.
        Focused &candidate = kept->second;
        const auto states = currentStates(candidate.node.get(), deadline);
        if (!states)
            return candidate.node;
        if (hasState(*states, ATSPI_STATE_FOCUSED)) {
            if (!candidate.showsText) {
                if (const auto interfaces = interfacesOf(candidate.node.get(), deadline))
                    candidate.showsText = interfaces->text != TextSupport::none;
            }
            if (candidate.showsText != false)
                return candidate.node;
        }
        m_focusedByBusName.erase(kept);
    }
    Node found = searchFocused(application, deadline);
    if (found)
        m_focusedByBusName[busName] = Focused{found, std::nullopt};
    return found;
}

// The application's window that is active now, among its top-level children.
AtspiConnection::Node AtspiConnection::activeFrame(const Node &application, const Deadline &deadline)
{
    if (!startCall(deadline))
        return nullptr;
    ErrorSlot error;
    const int count = atspi_accessible_get_child_count(application.get(), error.out());
    for (int i = 0; !error.failed() && i < count && startCall(deadline); ++i) {
        const Node child = adopt(atspi_accessible_get_child_at_index(application.get(), i, error.out()));
        if (error.failed() || !child)
            continue;
        const auto states = currentStates(child.get(), deadline);
        if (states && hasState(*states, ATSPI_STATE_ACTIVE))
            return child;
    }
    return nullptr;
}

AtspiConnection::Node AtspiConnection::application(qint32 pid, const Deadline &deadline, bool *listedAll)
{
    if (listedAll)
        *listedAll = false;
    const GObjectPtr<AtspiAccessible> desktop(atspi_get_desktop(0));
    if (!desktop || !startCall(deadline))
        return nullptr;
    ErrorSlot error;
    // A call that outlasts its time ends in -1 without an error: the desktop was not listed, which
    // is not an empty desktop.
    const int count = atspi_accessible_get_child_count(desktop.get(), error.out());
    if (error.failed() || count < 0)
        return nullptr;
    Node found;
    bool complete = true;
    std::map<QString, qint32> present;
    for (int i = 0; i < count; ++i) {
        if (!startCall(deadline))
            return found;
        const Node child = adopt(atspi_accessible_get_child_at_index(desktop.get(), i, error.out()));
        if (error.failed() || !child) {
            complete = false;
            continue;
        }
        const QString busName = busNameOf(child.get());
        auto known = m_pidByBusName.find(busName);
        if (known == m_pidByBusName.end()) {
            const guint childPid = atspi_accessible_get_process_id(child.get(), error.out());
            if (error.failed()) {
                complete = false;
                continue;
            }
            known = m_pidByBusName.emplace(busName, qint32(childPid)).first;
        }
        present.insert(*known);
        if (known->second == pid && !found)
            found = child;
    }
    if (listedAll)
        *listedAll = complete;
    // The whole list was seen: forget applications that have left the bus.
    m_pidByBusName = std::move(present);
    std::erase_if(m_focusedByBusName,
                  [this](const auto &entry) { return !m_pidByBusName.contains(entry.first); });
    return found;
}

// Toolkits mark many elements focused at once (fillers, panels, status-bar buttons and the text
// view): among the focused elements, the one with the best text support wins, the deepest among
// equals. An application that can be asked for its focused elements in one call is asked so;
// otherwise, or when that call fails or names none, its tree is walked. A third of the time is
// left for reading the field that is found.
AtspiConnection::Node AtspiConnection::searchFocused(const Node &application, const Deadline &deadline)
{
    m_searchMissedAnswers = false;
    const auto reserve = deadline.remaining() / 3;
    const auto interfaces = interfacesOf(application.get(), deadline);
    if (interfaces && interfaces->collection) {
        if (Node found = matchFocused(application, deadline, reserve))
            return found;
    }
    return walkFocused(application, deadline, reserve);
}

// The application's focused elements in the order of its tree, asked of the application itself:
// one call however many elements stand before the field.
AtspiConnection::Node AtspiConnection::matchFocused(const Node &application, const Deadline &deadline,
                                                    std::chrono::nanoseconds reserve)
{
    const auto timeout = std::chrono::duration_cast<std::chrono::milliseconds>(deadline.remaining() - reserve);
    if (timeout <= std::chrono::milliseconds::zero())
        return nullptr;
    atspi_set_timeout(int(timeout.count()), 0);
    AtspiStateSet *focused = atspi_state_set_new(nullptr);
    atspi_state_set_add(focused, ATSPI_STATE_FOCUSED);
    // Any attributes, roles and interfaces.
    GHashTable *attributes = g_hash_table_new(g_str_hash, g_str_equal);
    GArray *roles = g_array_new(FALSE, FALSE, sizeof(AtspiRole));
    GArray *interfaces = g_array_new(FALSE, FALSE, sizeof(gchar *));
    const GObjectPtr<AtspiMatchRule> rule(atspi_match_rule_new(focused, ATSPI_Collection_MATCH_ALL, attributes,
                                                               ATSPI_Collection_MATCH_ALL, roles,
                                                               ATSPI_Collection_MATCH_ALL, interfaces,
                                                               ATSPI_Collection_MATCH_ALL, FALSE));
    g_array_unref(interfaces);
    g_array_unref(roles);
    g_hash_table_unref(attributes);
    g_object_unref(focused);
    ErrorSlot error;
    GArray *matches = atspi_collection_get_matches(ATSPI_COLLECTION(application.get()), rule.get(),
                                                   ATSPI_Collection_SORT_ORDER_CANONICAL, kSearchLimit, TRUE,
                                                   error.out());
    // The one call that sees the whole tree went unanswered: a walk may stop short of the field.
    if (error.failed())
        m_searchMissedAnswers = true;
    std::vector<Node> found;
    for (guint i = 0; matches && i < matches->len; ++i)
        found.push_back(adopt(g_array_index(matches, AtspiAccessible *, i)));
    if (matches)
        g_array_free(matches, TRUE);
    // In tree order a descendant follows its ancestors, so the last of the best is the deepest.
    Node best;
    TextSupport bestSupport = TextSupport::none;
    for (const Node &node : found) {
        if (deadline.remaining() <= reserve)
            break;
        const TextSupport support = textSupport(node.get(), deadline);
        if (!best || support >= bestSupport) {
            best = node;
            bestSupport = support;
        }
    }
    return best;
}

// The walk looks at every element within the count and the time, and does not leave out
// containers marked as not showing: some toolkits mark the panels between a window and its text
// view so. Containers that manage their descendants may have unbounded numbers of them and are
// not entered. Each element costs two calls, its states and its children, asked by its address
// (a menu's role is asked too): a toolkit that answers slowly (GTK 4) is walked in time. Once a
// focused editable field is found, only its own descendants are looked at further: a deeper
// focused field inside it is the better answer, no element elsewhere is.
AtspiConnection::Node AtspiConnection::walkFocused(const Node &application, const Deadline &deadline,
                                                   std::chrono::nanoseconds reserve)
{
    struct Pending {
        std::string path;
        int depth;
    };
    const AtspiApplication *target = application->parent.app;
    std::vector<Pending> pending{{application->parent.path, 0}};
    std::optional<Pending> best;
    TextSupport bestSupport = TextSupport::none;
    std::size_t floor = 0;
    int visited = 0;
    while (pending.size() > floor && visited < kSearchLimit && deadline.remaining() > reserve) {
        Pending next = std::move(pending.back());
        pending.pop_back();
        ++visited;
        const Address element(target, next.path.c_str());
        const auto states = currentStates(element, deadline);
        if (!states) {
            m_searchMissedAnswers = true;
            continue;
        }
        if (hasState(*states, ATSPI_STATE_FOCUSED)) {
            const TextSupport support = textSupport(element, deadline);
            if (!best || support > bestSupport || (support == bestSupport && next.depth > best->depth)) {
                best = next;
                bestSupport = support;
                if (support == TextSupport::editable)
                    floor = pending.size();
            }
        }
        if (next.depth > 0 && hasState(*states, ATSPI_STATE_MANAGES_DESCENDANTS))
            continue;
        auto children = childPaths(element, deadline);
        if (!children) {
            m_searchMissedAnswers = true;
            continue;
        }
        if (children->empty() || holdsNoTextField(element, deadline))
            continue;
        // A huge list of children keeps no more of them than the walk may still look at, pushed
        // last to first, so that the first child is looked at first.
        children->resize(std::min(children->size(), std::size_t(kSearchLimit - visited)));
        for (auto child = children->rbegin(); child != children->rend(); ++child) {
            if (!child->empty())
                pending.push_back({std::move(*child), next.depth + 1});
        }
    }
    // Out of time with elements still to look at; the count's limit is as far as a search goes.
    if (pending.size() > floor && visited < kSearchLimit)
        m_searchMissedAnswers = true;
    return best ? adopt(_atspi_ref_accessible(target->bus_name, best->path.c_str())) : nullptr;
}

std::optional<qsizetype> AtspiConnection::characterCount(const AccessibleElement &element, const Deadline &deadline)
{
    const auto text = textInterface(element, deadline, CallBound::deadline);
    if (!text || !startCall(deadline, CallBound::deadline))
        return std::nullopt;
    ErrorSlot error;
    const int count = atspi_text_get_character_count(text.get(), error.out());
    if (error.failed() || count < 0)
        return std::nullopt;
    return count;
}

std::optional<QString> AtspiConnection::text(const AccessibleElement &element, const Deadline &deadline)
{
    const auto text = textInterface(element, deadline, CallBound::deadline);
    if (!text)
        return std::nullopt;
    return textRange(text.get(), 0, -1, deadline, CallBound::deadline);
}

std::optional<QString> AtspiConnection::selectedText(const AccessibleElement &element, const Deadline &deadline)
{
    const auto text = textInterface(element, deadline, CallBound::deadline);
    if (!text || !startCall(deadline, CallBound::deadline))
        return std::nullopt;
    ErrorSlot error;
    const int selections = atspi_text_get_n_selections(text.get(), error.out());
    if (error.failed() || selections < 1 || !startCall(deadline, CallBound::deadline))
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
    return textRange(text.get(), start, end, deadline, CallBound::deadline);
}

// An application that is not listed on the bus, or whose tree was searched without a focused
// element, has told all it can; one that did not answer a question of the search may yet be
// showing a password field. The role of the element found is awaited up to the deadline.
PasswordFieldAnswer AtspiConnection::focusedElementIsPasswordText(qint32 pid, const Deadline &deadline)
{
    bool listedAll = false;
    const Node application = this->application(pid, deadline, &listedAll);
    if (!application)
        return listedAll ? PasswordFieldAnswer::offTheBus : PasswordFieldAnswer::unanswered;
    const Node focused = focusedNode(application, deadline);
    if (!focused)
        return m_searchMissedAnswers ? PasswordFieldAnswer::unanswered : PasswordFieldAnswer::noFocusedElement;
    const auto role = currentRole(focused.get(), deadline, CallBound::deadline);
    if (!role)
        return PasswordFieldAnswer::unanswered;
    return *role == ATSPI_ROLE_PASSWORD_TEXT ? PasswordFieldAnswer::password : PasswordFieldAnswer::notPassword;
}

std::optional<AccessibleSelectionContext> AtspiConnection::selectionContext(qint32 pid, const Deadline &deadline)
{
    const Node application = this->application(pid, deadline);
    if (!application)
        return std::nullopt;
    const Node focused = focusedNode(application, deadline);
    if (!focused)
        return std::nullopt;
    AccessibleSelectionContext context{elementOf(focused)};
    const Node window = activeFrame(application, deadline);
    if (window) {
        context.window = elementOf(window);
        context.windowDocument = documentAddress(window.get(), deadline);
    }
    // The nearest element up to the window that names a document.
    ErrorSlot error;
    Node node = focused;
    for (int depth = 0; node && depth < kSearchLimit && !context.elementDocument; ++depth) {
        if (node == window)
            break;
        context.elementDocument = documentAddress(node.get(), deadline);
        if (node == application || !startCall(deadline))
            break;
        node = adopt(atspi_accessible_get_parent(node.get(), error.out()));
        if (error.failed())
            break;
    }
    if (startCall(deadline)) {
        gchar *identifier = atspi_accessible_get_accessible_id(focused.get(), error.out());
        if (!error.failed() && identifier)
            context.elementIdentifier = QString::fromUtf8(identifier);
        g_free(identifier);
    }

    const auto text = textInterface(context.element, deadline);
    if (!text)
        return context;
    context.text = textRange(text.get(), 0, -1, deadline);
    if (!context.text || !startCall(deadline))
        return context;
    const int selections = atspi_text_get_n_selections(text.get(), error.out());
    if (error.failed() || selections < 1 || !startCall(deadline))
        return context;
    AtspiRange *range = atspi_text_get_selection(text.get(), 0, error.out());
    const bool read = !error.failed() && range;
    const int start = read ? range->start_offset : 0;
    const int end = read ? range->end_offset : 0;
    g_free(range);
    if (!read || start < 0 || start >= end)
        return context;
    // The range is told in UTF-16 units of the text. The service counts code points, and most
    // toolkits do; Qt counts UTF-16 units. The element's own character count tells which.
    const int count = startCall(deadline) ? atspi_text_get_character_count(text.get(), error.out()) : -1;
    const bool countsUnits = !error.failed() && count == context.text->size();
    const auto offset = [&context, countsUnits](int characters) -> std::optional<qsizetype> {
        if (!countsUnits)
            return utf16Offset(*context.text, characters);
        return characters <= context.text->size() ? std::optional<qsizetype>(characters) : std::nullopt;
    };
    const std::optional<qsizetype> location = offset(start);
    const std::optional<qsizetype> after = offset(end);
    if (!location || !after)
        return context;
    context.selection = AccessibleTextRange{*location, *after - *location};
    context.selectedText = textRange(text.get(), start, end, deadline);
    return context;
}
