// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFuture>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>

class GLibWorker;

// One element as a screen reader reads it over AT-SPI: the role's name ("push button", "entry"),
// its name, description and value, its text when it has the Text interface, those of its states the tests ask about (focused, focusable,
// enabled, showing, selected, checked, editable, expandable, expanded; defunct: the element was gone
// when it was read, its name and the rest unknown), and its children.
struct AccessibleNode {
    QString role;
    QString name;
    QString description;
    QString value;
    QString text;
    QStringList states;
    // Where it is on the screen, read for an event's element and for a window (a frame); empty
    // for the others.
    QRect extents;
    QList<AccessibleNode> children;

    bool has(const QString &state) const { return states.contains(state); }
    // The first element below (or this one) with this role and name, depth first; null if none.
    const AccessibleNode *find(const QString &role, const QString &name) const;
    // The first element below (or this one) named `name`, whatever its role; null if none.
    const AccessibleNode *findNamed(const QString &name) const;
    // The same among the elements on screen: the hidden pages of a stack are in the tree too.
    const AccessibleNode *findShowing(const QString &name) const;
    // The tree as indented lines of role and name, for a failure message.
    std::string outline(int depth = 0) const;
};

// Why an application or an event was not found; the message says what the test should look at.
class AccessibleTreeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads other applications' accessibility trees over AT-SPI, as a screen reader does. libatspi
// runs on a GLibWorker thread of its own, so the test's main thread never blocks on a target; each
// answer is a future (await it with waitFor). Focus and showing events are recorded from the moment
// the tree is made, per process.
class AccessibleTree {
public:
    AccessibleTree();
    ~AccessibleTree();
    AccessibleTree(const AccessibleTree &) = delete;
    AccessibleTree &operator=(const AccessibleTree &) = delete;

    // The application of process `pid` with its whole tree, looked for until `deadline`. Fails with
    // AccessibleTreeError when it is not on the bus; the error says when the desktop's
    // accessibility switch is off, since a Qt 6 application started then exposes nothing.
    QFuture<AccessibleNode> application(qint32 pid, std::chrono::milliseconds deadline);

    // Performs the first action (press, toggle, show menu) of the element of `pid` on screen with
    // this role and name, as a screen reader's user does; looked for until `deadline`, then it
    // fails with AccessibleTreeError. Gives how long the target took to answer the action itself.
    QFuture<std::chrono::milliseconds> activate(qint32 pid, const QString &role, const QString &name,
                                                std::chrono::milliseconds deadline);
    // The same with its action named `action` ("ShowMenu", in any case).
    QFuture<std::chrono::milliseconds> activate(qint32 pid, const QString &role, const QString &name, const QString &action,
                                                std::chrono::milliseconds deadline);

    // How a tool puts text into a field over EditableText: SetTextContents, or DeleteText of the
    // whole then InsertText.
    enum class TextEntry { setContents, deleteAndInsert };
    // Puts `text` into the element of `pid` on screen with this role and name, replacing what it
    // holds, as voice control and automation tools do; looked for until `deadline`, then it fails
    // with AccessibleTreeError.
    QFuture<void> enterText(qint32 pid, const QString &role, const QString &name, const QString &text, TextEntry entry,
                            std::chrono::milliseconds deadline);

    // The next element of `pid` named `name` that gained the focus (object:state-changed:focused),
    // after the events taken before; the events before it are taken with it. Fails with
    // AccessibleTreeError, listing the events it saw, when none comes by `deadline`.
    QFuture<AccessibleNode> nextFocus(qint32 pid, const QString &name, std::chrono::milliseconds deadline);
    // The same for the next element of `pid` that gained the focus, whatever its name.
    QFuture<AccessibleNode> nextFocus(qint32 pid, std::chrono::milliseconds deadline);

    // The same for an element that became showing (object:state-changed:showing): how Qt 6.4
    // brings an alert to a screen reader.
    QFuture<AccessibleNode> nextShown(qint32 pid, const QString &name, std::chrono::milliseconds deadline);
    // The same for an element that opened or closed (object:state-changed:expanded, either way):
    // its states as they were read then tell which.
    QFuture<AccessibleNode> nextExpansion(qint32 pid, const QString &name, std::chrono::milliseconds deadline);

private:
    class Connection;
    enum class EventKind { focus, showing, expansion };

    // The next `kind` event of `pid` named `name` (none: any name).
    QFuture<AccessibleNode> nextEvent(EventKind kind, qint32 pid, const std::optional<QString> &name,
                                      std::chrono::milliseconds deadline);

    std::shared_ptr<GLibWorker> m_worker;
    // Used and released on the worker only.
    std::shared_ptr<Connection> m_connection;
};
