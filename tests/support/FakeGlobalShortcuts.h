// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisPlatform/shortcuts/GlobalShortcuts.h>

#include <QMap>
#include <QSet>

#include <vector>

// Global shortcuts in memory: the test presses and releases a name's combination, which reaches
// the handlers only while the name is enabled, has a combination and no recorder listens.
class FakeGlobalShortcuts final : public GlobalShortcuts {
public:
    std::optional<KeyCombination> combination(const QString &name) const override
    {
        const auto found = combinations.constFind(name);
        return found == combinations.cend() ? std::nullopt : std::optional(*found);
    }
    // Passing nullopt clears the combination; the name stays in `enabled`, so setting a new one
    // makes it deliver again without another enable().
    void setCombination(const QString &name, std::optional<KeyCombination> combination) override
    {
        if (combination)
            combinations.insert(name, *combination);
        else
            combinations.remove(name);
    }
    void addKeyDownHandler(const QString &name, Handler handler) override
    {
        // operator[] creates the list for a name's first handler; later ones append and run in the
        // order added.
        m_keyDown[name].push_back(std::move(handler));
    }
    void addKeyUpHandler(const QString &name, Handler handler) override { m_keyUp[name].push_back(std::move(handler)); }
    void enable(const QStringList &names) override
    {
        for (const QString &name : names)
            enabled.insert(name);
        // Counts calls, not names: enabling two names at once adds 1.
        ++enables;
    }
    void disable(const QStringList &names) override
    {
        for (const QString &name : names)
            enabled.remove(name);
        ++disables;
    }
    // Compares the keysym alone, so a taken key counts as taken with whatever modifiers.
    bool isTaken(const KeyCombination &combination) override { return taken.contains(combination.keysym); }
    // A depth, not a flag: after two suspend() calls, delivery stays blocked until the second
    // resume().
    void suspend() override { ++suspended; }
    void resume() override { --suspended; }

    // The name's combination is pressed (or repeats) and released.
    void press(const QString &name) { deliver(name, m_keyDown); }
    void release(const QString &name) { deliver(name, m_keyUp); }

    int handlerCount(const QString &name) const
    {
        return int(m_keyDown.value(name).size() + m_keyUp.value(name).size());
    }

    QMap<QString, KeyCombination> combinations;
    QSet<QString> enabled;
    QSet<quint32> taken;
    int suspended = 0;
    int enables = 0;
    int disables = 0;

private:
    void deliver(const QString &name, const QMap<QString, std::vector<Handler>> &handlers) const
    {
        // Checked once per delivery, so a handler that disables the name doesn't stop the handlers
        // after it.
        if (!enabled.contains(name) || !combinations.contains(name) || suspended > 0)
            return;
        // value() returns a copy, so a handler may add another during the loop; the new one first
        // runs at the next delivery.
        for (const Handler &handler : handlers.value(name))
            handler();
    }

    QMap<QString, std::vector<Handler>> m_keyDown;
    QMap<QString, std::vector<Handler>> m_keyUp;
};
