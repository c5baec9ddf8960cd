// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/Scheduler.h>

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

// Reads the focused text of other applications through the desktop's accessibility service.
// Every call returns by the caller's deadline, and each exchange with the target is bounded on its
// own, so a target that does not answer reads as absent instead of holding the caller. Main
// thread only.
class Accessibility {
public:
    virtual ~Accessibility() = default;

    // The element that has the keyboard focus in the application of process `pid`.
    virtual std::optional<AccessibleElement> focusedElement(qint32 pid, const Deadline &deadline) = 0;

    // Length of the element's text as the service counts it, never fewer than its user-perceived
    // characters; absent when the element has no text.
    virtual std::optional<qsizetype> characterCount(const AccessibleElement &element,
                                                    const Deadline &deadline) = 0;

    // The element's whole text; absent when it has none or it cannot be read.
    virtual std::optional<QString> text(const AccessibleElement &element, const Deadline &deadline) = 0;

    // The text of the element's first selection; absent when nothing is selected or it cannot be
    // read.
    virtual std::optional<QString> selectedText(const AccessibleElement &element,
                                                const Deadline &deadline) = 0;

    // Whether the focused element of process `pid` is a password field; absent when no focused
    // element could be found.
    virtual std::optional<bool> focusedElementIsPasswordText(qint32 pid, const Deadline &deadline) = 0;
};
