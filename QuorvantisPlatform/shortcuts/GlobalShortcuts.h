// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "KeyCombination.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Named global shortcuts: each name has at most one key combination, kept in the package's store
// (none until the user records one, unless the caller stores a default). While a name is enabled
// its combination is a hot key of the whole desktop, and each press and release calls the name's
// key-down and key-up handlers on the main thread; a held key repeats its key-down and releases
// once. Main thread.
class GlobalShortcuts {
public:
    using Handler = std::function<void()>;

    virtual ~GlobalShortcuts() = default;

    // None when none was recorded for `name` or it was cleared.
    virtual std::optional<KeyCombination> combination(const QString &name) const = 0;
    // Stores `combination` for `name`, or clears it with none. An enabled name takes the new
    // combination at once.
    virtual void setCombination(const QString &name, std::optional<KeyCombination> combination) = 0;

    // Handlers stay for the life of the package.
    virtual void addKeyDownHandler(const QString &name, Handler handler) = 0;
    virtual void addKeyUpHandler(const QString &name, Handler handler) = 0;

    virtual void enable(const QStringList &names) = 0;
    virtual void disable(const QStringList &names) = 0;

    // Whether another client already holds `combination` as a hot key of its own, so that ours
    // would never see it.
    virtual bool isTaken(const KeyCombination &combination) = 0;

    // While a recorder listens for a combination the hot keys are let go, so that their keys reach
    // it; resuming takes them again. Calls nest.
    virtual void suspend() = 0;
    virtual void resume() = 0;
};
