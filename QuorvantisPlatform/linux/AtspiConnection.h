// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisPlatform/Accessibility.h>

#include <chrono>
#include <map>
#include <memory>

class GLibWorker;
struct _AtspiAccessible;
struct _AtspiApplication;
struct _AtspiEvent;
struct _AtspiEventListener;
struct _GSource;

// The libatspi connection, used on its worker thread only (AtspiAccessibility hands the calls
// over). The application of a pid is the desktop child whose bus connection belongs to that
// process. Its focused element is kept from the bus's focus events while it still has the focus
// and shows text (or does not say in time), and after a search found it. The search asks an
// application that offers it for its focused elements in one call, and otherwise walks its tree,
// bounded by count and time; it takes the deepest focused element that has editable text, else
// the deepest with text. The walk ends once it has looked inside the first focused editable field
// it met, leaves out menus, and keeps a third of the caller's time for reading the field it found.
// A tree that changes while it is read or is larger than the walk's count ends the search with what
// was found by then, if anything. No text of a password field is ever read, nor of an element
// whose role was not told in time.
class AtspiConnection {
public:
    // Longest wait for any one answer while looking for an application or its focused element. The
    // text of a known element is read within the caller's deadline alone.
    static constexpr std::chrono::milliseconds kCallTimeout{120};
    // Most elements one walk of an application's tree looks at.
    static constexpr int kSearchLimit = 600;
    // How often this application's own elements are dropped from libatspi's cache.
    static constexpr std::chrono::seconds kOwnElementsInterval{10};

    // Called on `worker`'s thread; null, with a warning, when the accessibility bus cannot be
    // reached. Focus events arrive through the worker's main context.
    static std::shared_ptr<AtspiConnection> open(std::weak_ptr<GLibWorker> worker);
    ~AtspiConnection();
    AtspiConnection(const AtspiConnection &) = delete;
    AtspiConnection &operator=(const AtspiConnection &) = delete;

    bool hasApplication(qint32 pid, const Deadline &deadline);
    std::optional<AccessibleElement> focusedElement(qint32 pid, const Deadline &deadline);
    std::optional<qsizetype> characterCount(const AccessibleElement &element, const Deadline &deadline);
    std::optional<QString> text(const AccessibleElement &element, const Deadline &deadline);
    std::optional<QString> selectedText(const AccessibleElement &element, const Deadline &deadline);
    PasswordFieldAnswer focusedElementIsPasswordText(qint32 pid, const Deadline &deadline);
    std::optional<AccessibleSelectionContext> selectionContext(qint32 pid, const Deadline &deadline);

private:
    using Node = std::shared_ptr<_AtspiAccessible>;

    explicit AtspiConnection(std::weak_ptr<GLibWorker> worker);
    static void onFocusChanged(_AtspiEvent *event, void *self);
    static int forgetOwnElements(void *self);

    AccessibleElement elementOf(const Node &node) const;
    // `listedAll`, when given, tells whether every application on the bus was seen.
    Node application(qint32 pid, const Deadline &deadline, bool *listedAll = nullptr);
    Node focusedNode(const Node &application, const Deadline &deadline);
    Node activeFrame(const Node &application, const Deadline &deadline);
    Node searchFocused(const Node &application, const Deadline &deadline);
    Node matchFocused(const Node &application, const Deadline &deadline, std::chrono::nanoseconds reserve);
    Node walkFocused(const Node &application, const Deadline &deadline, std::chrono::nanoseconds reserve);

    // The element that last gained the focus in one application, and whether it shows text, once
    // it has said so.
    struct Focused {
        Node node;
        std::optional<bool> showsText;
    };

    std::weak_ptr<GLibWorker> m_worker;
    _AtspiEventListener *m_listener = nullptr;
    // Per application bus name.
    std::map<QString, Focused> m_focusedByBusName;
    // Bus names are never reused while the bus runs, so their processes can be remembered.
    std::map<QString, qint32> m_pidByBusName;
    // libatspi keeps an element for every object of which an application told a change of state,
    // until that application leaves the bus; a Qt application does not say when an object is
    // gone. This application's own pages make new objects whenever they are rebuilt (every saved
    // recording), and are never read back (nothing is pasted into this application): their
    // elements are dropped from the cache every kOwnElementsInterval.
    _AtspiApplication *m_ownApplication = nullptr;
    // The last search of a tree left elements out because they did not answer or time ran out.
    bool m_searchMissedAnswers = false;
    _GSource *m_forgetting = nullptr;
};
