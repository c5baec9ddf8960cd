// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/Scheduler.h>

#include <QFuture>
#include <QString>

#include <memory>
#include <optional>

// One element of another application's accessibility tree. Two elements are the same when their
// bus name and object path are equal; `handle` keeps the implementation's own reference alive.
struct AccessibleElement {
    QString busName;
    QString path;
    std::shared_ptr<void> handle;

    bool isSameElement(const AccessibleElement &other) const
    {
        return busName == other.busName && path == other.path;
    }
};

// A run of text counted in UTF-16 code units.
struct AccessibleTextRange {
    qsizetype location = 0;
    qsizetype length = 0;
    bool operator==(const AccessibleTextRange &) const = default;
};

// What an application shows of its focused text and selection, read in one go. Each part is
// absent when the target has none or did not answer in time.
struct AccessibleSelectionContext {
    AccessibleElement element; // the focused element
    std::optional<AccessibleElement> window {}; // the application's active frame
    // The document's address (DocURL, else URI) of the element or its nearest ancestor with one.
    std::optional<QString> elementDocument {};
    std::optional<QString> windowDocument {};
    std::optional<QString> elementIdentifier {}; // the element's accessible id
    // The element's first selection; a caret is no selection.
    std::optional<AccessibleTextRange> selection {};
    std::optional<QString> selectedText {}; // the text of that selection as the target gives it
    std::optional<QString> text {}; // the element's whole text
};

// What an application told, by a deadline, of whether its focused element is a password field.
enum class PasswordFieldAnswer {
    password,
    notPassword,
    // The application is on the accessibility bus and answered, but shows no focused element.
    noFocusedElement,
    // The application is not on the accessibility bus at all.
    offTheBus,
    // The application is on the bus, but did not tell by the deadline.
    unanswered,
};

// Reads the focused text of other applications through the desktop's accessibility service.
// No call blocks its caller: the exchanges with the target run elsewhere, and the returned future
// settles by the caller's deadline (each exchange is bounded on its own, so a target that does not
// answer reads as absent). The reads of a known element's text (characterCount, text,
// selectedText) wait for the element up to the deadline: absent with the deadline spent means the
// element did not answer in time. The caller's thread thus stays free to serve the target meanwhile, for
// instance the clipboard contents a target fetches while it handles a paste. Main thread only.
class Accessibility {
public:
    virtual ~Accessibility() = default;

    // Whether the application of process `pid` is on the accessibility bus; false when that could
    // not be told by the deadline.
    virtual QFuture<bool> hasApplication(qint32 pid, Deadline deadline) = 0;

    // The element that has the keyboard focus in the application of process `pid`. Toolkits mark
    // several elements focused at once (the window, panels, the text view); the focused text field
    // among them is the one meant.
    virtual QFuture<std::optional<AccessibleElement>> focusedElement(qint32 pid, Deadline deadline) = 0;

    // Length of the element's text as the service counts it, never fewer than its user-perceived
    // characters; absent when the element has no text.
    virtual QFuture<std::optional<qsizetype>> characterCount(AccessibleElement element, Deadline deadline) = 0;

    // The element's whole text; absent when it has none or it cannot be read.
    virtual QFuture<std::optional<QString>> text(AccessibleElement element, Deadline deadline) = 0;

    // The text of the element's first selection; absent when nothing is selected or it cannot be
    // read.
    virtual QFuture<std::optional<QString>> selectedText(AccessibleElement element, Deadline deadline) = 0;

    // The focused element of process `pid` with its window, document and selection; absent when no
    // focused element could be found.
    virtual QFuture<std::optional<AccessibleSelectionContext>> selectionContext(qint32 pid, Deadline deadline) = 0;

    // Whether the focused element of process `pid` is a password field. The element's role is
    // awaited up to the deadline.
    virtual QFuture<PasswordFieldAnswer> focusedElementIsPasswordText(qint32 pid, Deadline deadline) = 0;
};
