// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisViews/window/ProductKeyEquivalents.h>

#include <QMetaType>

#include <optional>

class QAction;

// The application delegate's menu commands; a menu item whose target is the delegate carries
// one as its data, the items acting on the focused widget or the active window carry none.
enum class ApplicationMenuAction {
    showAbout,
    checkForUpdates,
    openSettings,
    quit,
    newRecording,
    library,
    toggleSidebar,
    toggleRecording,
    pauseResumeRecording,
    openHelp,
    showApp,
};

// The delegate's command of a key combination of the menu.
ApplicationMenuAction menuActionOf(ProductKeyEquivalent::Command command);
// The command `item` carries; none for an item of no delegate command.
std::optional<ApplicationMenuAction> menuActionOf(const QAction &item);
// Lets `item` carry `action`.
void setMenuAction(QAction &item, ApplicationMenuAction action);
