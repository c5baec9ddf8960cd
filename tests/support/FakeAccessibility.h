// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisPlatform/Accessibility.h>

#include <tests/support/FakeScheduler.h>

#include <chrono>
#include <map>
#include <set>
#include <vector>

// Accessibility with applications and fields set up by the test. Elements are named by path; each
// process's focused element is looked up in `focusedPath`, unless its application is off the bus. Records every call's deadline; every
// answer is ready at once.
class FakeAccessibility final : public Accessibility {
public:
    struct Field {
        std::optional<QString> text = std::nullopt;   // absent: the element has no text
        std::optional<qsizetype> reportedCount = std::nullopt;   // absent: the text's UTF-16 length
        std::optional<QString> selectedText = std::nullopt;
        bool password = false;
        // The next so many reads find the field busy: it does not answer by their deadline, to
        // which `clock` is moved.
        int unansweredReads = 0;
        // The next so many password checks find the application busy: it does not tell, and
        // `clock` is moved on by `unansweredCheckTime`, or to the check's deadline without one.
        int unansweredPasswordChecks = 0;
        std::optional<std::chrono::nanoseconds> unansweredCheckTime = std::nullopt;
    };

    FakeClock *clock = nullptr;

    // Processes whose application is not on the accessibility bus.
    std::set<qint32> offTheBus;
    std::map<qint32, QString> focusedPath;
    std::map<QString, Field> fields;
    // Each process's selection as selectionContext() answers it; none for a process not listed.
    std::map<qint32, AccessibleSelectionContext> selections;
    int selectionReads = 0;
    int textFetches = 0;
    int passwordChecks = 0;
    std::vector<std::chrono::nanoseconds> deadlines;

    QFuture<bool> hasApplication(qint32 pid, Deadline deadline) override
    {
        deadlines.push_back(deadline.expiresAt());
        return QtFuture::makeReadyFuture(!offTheBus.contains(pid));
    }

    QFuture<std::optional<AccessibleElement>> focusedElement(qint32 pid, Deadline deadline) override
    {
        return QtFuture::makeReadyFuture(focused(pid, deadline));
    }

    QFuture<std::optional<qsizetype>> characterCount(AccessibleElement element, Deadline deadline) override
    {
        deadlines.push_back(deadline.expiresAt());
        Field &field = fields[element.path];
        if (field.unansweredReads > 0) {
            --field.unansweredReads;
            if (clock)
                clock->set(std::max(clock->now(), deadline.expiresAt()));
            return QtFuture::makeReadyFuture(std::optional<qsizetype>());
        }
        if (!field.text)
            return QtFuture::makeReadyFuture(std::optional<qsizetype>());
        return QtFuture::makeReadyFuture(std::optional<qsizetype>(field.reportedCount.value_or(field.text->size())));
    }

    QFuture<std::optional<QString>> text(AccessibleElement element, Deadline deadline) override
    {
        deadlines.push_back(deadline.expiresAt());
        ++textFetches;
        return QtFuture::makeReadyFuture(fields[element.path].text);
    }

    QFuture<std::optional<QString>> selectedText(AccessibleElement element, Deadline deadline) override
    {
        deadlines.push_back(deadline.expiresAt());
        return QtFuture::makeReadyFuture(fields[element.path].selectedText);
    }

    QFuture<PasswordFieldAnswer> focusedElementIsPasswordText(qint32 pid, Deadline deadline) override
    {
        ++passwordChecks;
        if (offTheBus.contains(pid))
            return QtFuture::makeReadyFuture(PasswordFieldAnswer::offTheBus);
        const auto element = focused(pid, deadline);
        if (!element)
            return QtFuture::makeReadyFuture(PasswordFieldAnswer::noFocusedElement);
        Field &field = fields[element->path];
        if (field.unansweredPasswordChecks > 0) {
            --field.unansweredPasswordChecks;
            if (clock) {
                const auto until = field.unansweredCheckTime ? clock->now() + *field.unansweredCheckTime
                                                             : deadline.expiresAt();
                clock->set(std::max(clock->now(), std::min(until, deadline.expiresAt())));
            }
            return QtFuture::makeReadyFuture(PasswordFieldAnswer::unanswered);
        }
        return QtFuture::makeReadyFuture(field.password ? PasswordFieldAnswer::password : PasswordFieldAnswer::notPassword);
    }

    QFuture<std::optional<AccessibleSelectionContext>> selectionContext(qint32 pid, Deadline deadline) override
    {
        deadlines.push_back(deadline.expiresAt());
        ++selectionReads;
        const auto found = selections.find(pid);
        if (found == selections.end() || offTheBus.contains(pid))
            return QtFuture::makeReadyFuture(std::optional<AccessibleSelectionContext>());
        return QtFuture::makeReadyFuture(std::optional(found->second));
    }

private:
    std::optional<AccessibleElement> focused(qint32 pid, const Deadline &deadline)
    {
        deadlines.push_back(deadline.expiresAt());
        const auto found = focusedPath.find(pid);
        if (found == focusedPath.end() || offTheBus.contains(pid))
            return std::nullopt;
        return AccessibleElement{QStringLiteral(":1.%1").arg(pid), found->second, nullptr};
    }
};
