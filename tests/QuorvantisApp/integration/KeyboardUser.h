// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A person who works the real executable by keyboard alone with a screen reader: keys go in
// through XTEST, and what is heard is every element that gains the focus over AT-SPI.

#include <tests/support/AccessibleTree.h>
#include <tests/support/EventLoop.h>

#include <QList>
#include <QStringList>

#include <gtest/gtest.h>

#include <chrono>
#include <initializer_list>
#include <iterator>
#include <optional>

// Xlib's macros last, after every header they would break.
#include <tests/support/X11TestKeys.h>

class KeyboardUser {
public:
    explicit KeyboardUser(qint32 pid)
        : m_pid(pid)
    {
    }

    bool isReady() const { return m_keys.isOpen(); }
    AccessibleTree &tree() { return m_tree; }

    // Presses `keysym` while `modifiers` are held, without waiting for anything.
    void press(unsigned long keysym, std::initializer_list<unsigned long> modifiers = {})
    {
        for (unsigned long modifier : modifiers)
            m_keys.press(modifier);
        m_keys.tap(keysym);
        for (auto modifier = std::rbegin(modifiers); modifier != std::rend(modifiers); ++modifier)
            m_keys.release(*modifier);
    }

    // Drops every focus change heard so far.
    void forgetHeard()
    {
        using namespace std::chrono_literals;
        while (hear(60ms)) {
        }
    }

    // Every element that gained the focus since the last time, in order, once the focus has
    // rested for a moment; empty when nothing gained it within `timeout`.
    QList<AccessibleNode> heard(std::chrono::milliseconds timeout = std::chrono::seconds(5))
    {
        using namespace std::chrono_literals;
        QList<AccessibleNode> heard;
        if (std::optional<AccessibleNode> first = hear(timeout))
            heard.append(*first);
        else
            return heard;
        while (std::optional<AccessibleNode> next = hear(200ms))
            heard.append(*next);
        return heard;
    }

    // Presses the key and returns every element that gained the focus after it (heard()). What
    // came before the press is dropped.
    QList<AccessibleNode> pressAndHear(unsigned long keysym, std::initializer_list<unsigned long> modifiers = {},
                                       std::chrono::milliseconds timeout = std::chrono::seconds(5))
    {
        forgetHeard();
        press(keysym, modifiers);
        return heard(timeout);
    }

    // The element of the application's tree that has the focus now; none when no element has it.
    std::optional<AccessibleNode> focusedNow(std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        try {
            const AccessibleNode application = waitFor(m_tree.application(m_pid, timeout), timeout + std::chrono::seconds(5));
            const AccessibleNode *focused = focusedIn(application);
            return focused ? std::optional(*focused) : std::nullopt;
        } catch (const AccessibleTreeError &) {
            return std::nullopt;
        }
    }

    // Tab from `start`, where the focus is, round the whole window until it comes back: each stop
    // once, in order, `start` first. Every element that gains the focus on the way must have a name.
    // `back`, where given, is `start` as heard when the round came back to it.
    QList<AccessibleNode> tabRound(const AccessibleNode &start, int limit = 120, AccessibleNode *back = nullptr)
    {
        QList<AccessibleNode> stops { start };
        for (int press = 0; press < limit; ++press) {
            const QList<AccessibleNode> heard = pressAndHear(XK_Tab);
            if (heard.isEmpty()) {
                ADD_FAILURE() << "Tab moved the focus nowhere after \"" << describe(stops).toStdString() << "\"";
                return stops;
            }
            expectNamed(heard);
            const AccessibleNode &landed = heard.constLast();
            if (sameElement(landed, start)) {
                if (back)
                    *back = landed;
                return stops;
            }
            stops.append(landed);
        }
        ADD_FAILURE() << "Tab did not come round in " << limit << " presses: " << describe(stops).toStdString();
        return stops;
    }

    // Tab until the element named `name` has the focus; it, or none when Tab came round without it.
    std::optional<AccessibleNode> tabTo(const QString &name, int limit = 120)
    {
        for (int press = 0; press < limit; ++press) {
            const QList<AccessibleNode> heard = pressAndHear(XK_Tab);
            if (!heard.isEmpty() && heard.constLast().name == name)
                return heard.constLast();
        }
        ADD_FAILURE() << "Tab never reached \"" << name.toStdString() << '"';
        return std::nullopt;
    }

    // Each element heard has a name: focus on a nameless one leaves a screen reader silent.
    static void expectNamed(const QList<AccessibleNode> &heard)
    {
        for (const AccessibleNode &node : heard)
            EXPECT_FALSE(node.name.trimmed().isEmpty()) << "the focus landed on an unnamed " << node.role.toStdString();
    }

    static bool sameElement(const AccessibleNode &a, const AccessibleNode &b)
    {
        return a.role == b.role && a.name == b.name;
    }

    static QString describe(const QList<AccessibleNode> &nodes)
    {
        QStringList names;
        for (const AccessibleNode &node : nodes)
            names.append(node.role + QStringLiteral(" \"") + node.name + QLatin1Char('"'));
        return names.join(QStringLiteral(", "));
    }

private:
    static const AccessibleNode *focusedIn(const AccessibleNode &node)
    {
        if (node.has(QStringLiteral("focused")))
            return &node;
        for (const AccessibleNode &child : node.children) {
            if (const AccessibleNode *focused = focusedIn(child))
                return focused;
        }
        return nullptr;
    }

    std::optional<AccessibleNode> hear(std::chrono::milliseconds timeout)
    {
        try {
            return waitFor(m_tree.nextFocus(m_pid, timeout), timeout + std::chrono::seconds(5));
        } catch (const AccessibleTreeError &) {
            return std::nullopt;
        }
    }

    qint32 m_pid;
    AccessibleTree m_tree;
    X11TestKeys m_keys;
};
