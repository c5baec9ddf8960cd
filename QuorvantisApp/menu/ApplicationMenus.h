// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ApplicationMenuAction.h"

#include <QuorvantisViews/recorder/CompactRecordingAction.h>

#include <QList>

#include <functional>
#include <memory>

class QAction;
class QObject;
class QMenu;
class QMenuBar;

// The main menu: the application menu (titled with the display name), File, Edit, View, Recording,
// Window and Help, each item with its mnemonic. The delegate's items carry their
// ApplicationMenuAction and wait for the delegate to act on them; the others act on the focused
// widget (EditCommand) or the active window themselves. "Check for Updates…" is there only when
// `offersUpdateCheck`. F10 opens the first menu, F1 the help.
std::unique_ptr<QMenuBar> makeApplicationMainMenu(bool offersUpdateCheck);

// The View menu's sidebar item, with its mnemonic: "Hide &Sidebar" or "Show &Sidebar".
QString sidebarMenuTitle(bool sidebarVisible);
// The Recording menu's title of `action`, with its mnemonic ("&Start Recording", "&Pause", …).
QString recordingMenuTitle(CompactRecordingAction action);

// The tray item's menu: "Show " + the display name, "Start Recording", a separator, "Settings…"
// and "Quit " + the display name, every item the delegate's, none with a key combination.
std::unique_ptr<QMenu> makeStatusItemMenu();

// `actions` and every item of the menus under them, in menu order.
QList<QAction *> menuItems(const QList<QAction *> &actions);

// Hands the action of each of the delegate's items among `items` to `perform` when it is chosen,
// and calls `validate` before each of their menus opens; both for as long as `context` lives.
void connectMenuItems(const QList<QAction *> &items, QObject &context,
                      const std::function<void(ApplicationMenuAction)> &perform, const std::function<void()> &validate);
