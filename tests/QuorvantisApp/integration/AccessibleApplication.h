// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <tests/support/AccessibleTree.h>
#include <tests/support/EventLoop.h>

#include <gtest/gtest.h>

#include <chrono>

// An application's controls as a person who cannot see them finds and presses them, over the
// accessibility bus.
class AccessibleApplication {
public:
    explicit AccessibleApplication(qint64 pid) : m_pid(qint32(pid)) {}

    // The element named `name` once the application shows it (within 15 s), else null.
    const AccessibleNode *showing(const QString &name)
    {
        using namespace std::chrono_literals;
        runUntil(
            [&] {
                m_shown = waitFor(m_tree.application(m_pid, 10s), 15s);
                return m_shown.findShowing(name) != nullptr;
            },
            15s);
        return m_shown.findShowing(name);
    }

    // Presses the element named `name` (of `role`, where a label has its name too).
    testing::AssertionResult press(const QString &name, const QString &role = {})
    {
        using namespace std::chrono_literals;
        const AccessibleNode *element = showing(name);
        if (!element)
            return testing::AssertionFailure() << "nothing named " << name.toStdString() << " in\n" << m_shown.outline();
        waitFor(m_tree.activate(m_pid, role.isEmpty() ? element->role : role, name, 10s), 15s);
        return testing::AssertionSuccess();
    }

    // The tree as it was last read.
    const AccessibleNode &shown() const { return m_shown; }

private:
    AccessibleTree m_tree;
    qint32 m_pid;
    AccessibleNode m_shown;
};
