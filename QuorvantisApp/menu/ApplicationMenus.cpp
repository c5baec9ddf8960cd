// SPDX-License-Identifier: GPL-3.0-or-later
#include "ApplicationMenus.h"
#include "ApplicationMenuAction.h"

#include <QuorvantisProduct/model/ProductIdentity.h>
#include <QuorvantisViews/toolkit/WindowAppearance.h>
#include <QuorvantisViews/window/ProductKeyEquivalents.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>

#include <functional>

namespace {
using KeyCommand = ProductKeyEquivalent::Command;

QMenu *addTopMenu(QMenuBar &bar, const QString &title)
{
    // The mnemonic lets Alt and the title's first letter open the menu.
    return bar.addMenu(QLatin1Char('&') + title);
}

QAction *addDelegateMenuItem(QMenu &menu, const QString &title, ApplicationMenuAction action, const QKeySequence &keys = {})
{
    QAction *item = menu.addAction(title);
    setMenuAction(*item, action);
    item->setShortcut(keys);
    return item;
}

// An item without a target of the delegate's.
void addOwnMenuItem(QMenu &menu, const QString &title, const QKeySequence &keys, std::function<void()> act)
{
    QAction *item = menu.addAction(title);
    item->setShortcut(keys);
    QObject::connect(item, &QAction::triggered, item, std::move(act));
}

// Calls the focused widget's slot `name`, when it has one.
std::function<void()> focusedWidgetSlot(const char *name)
{
    const QByteArray signature = QByteArray(name) + "()";
    return [name, signature] {
        QWidget *focused = QApplication::focusWidget();
        if (focused && focused->metaObject()->indexOfMethod(signature.constData()) >= 0)
            QMetaObject::invokeMethod(focused, name);
    };
}

// Acts on the application's active window, when it has one.
std::function<void()> activeWindowAction(void (*act)(QWidget &window))
{
    return [act] {
        if (QWidget *window = QApplication::activeWindow())
            act(*window);
    };
}

// The application's windows, each minimised.
void minimiseApplicationWindows()
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && (window->windowType() == Qt::Window || window->windowType() == Qt::Dialog))
            window->showMinimized();
    }
}

}

std::unique_ptr<QMenuBar> makeApplicationMainMenu(bool offersUpdateCheck)
{
    const QString name = ProductIdentity::displayName();
    auto bar = std::make_unique<QMenuBar>();
    bar->setAccessibleName(QStringLiteral("Application menu"));

    QMenu *application = addTopMenu(*bar, name);
    addDelegateMenuItem(*application, QStringLiteral("About ") + name, ApplicationMenuAction::showAbout);
    // Decided once: the menu is never rebuilt.
    if (offersUpdateCheck)
        addDelegateMenuItem(*application, QStringLiteral("Check for Updates…"), ApplicationMenuAction::checkForUpdates);
    application->addSeparator();
    addDelegateMenuItem(*application, QStringLiteral("Settings…"), ApplicationMenuAction::openSettings,
                    productKeyEquivalent(KeyCommand::openSettings));
    application->addSeparator();
    addOwnMenuItem(*application, QStringLiteral("Hide ") + name, QKeySequence(Qt::CTRL | Qt::Key_H), minimiseApplicationWindows);
    application->addSeparator();
    addDelegateMenuItem(*application, QStringLiteral("Quit ") + name, ApplicationMenuAction::quit,
                    QKeySequence(Qt::CTRL | Qt::Key_Q));

    QMenu *file = addTopMenu(*bar, QStringLiteral("File"));
    addDelegateMenuItem(*file, QStringLiteral("New Recording"), ApplicationMenuAction::newRecording,
                    productKeyEquivalent(KeyCommand::newRecording));
    addDelegateMenuItem(*file, QStringLiteral("Library"), ApplicationMenuAction::library,
                    productKeyEquivalent(KeyCommand::library));
    file->addSeparator();
    // The main window's close asks windowShouldClose().
    addOwnMenuItem(*file, QStringLiteral("Close"), QKeySequence(Qt::CTRL | Qt::Key_W),
            activeWindowAction([](QWidget &window) { window.close(); }));

    QMenu *edit = addTopMenu(*bar, QStringLiteral("Edit"));
    addOwnMenuItem(*edit, QStringLiteral("Undo"), QKeySequence(Qt::CTRL | Qt::Key_Z), focusedWidgetSlot("undo"));
    addOwnMenuItem(*edit, QStringLiteral("Redo"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), focusedWidgetSlot("redo"));
    edit->addSeparator();
    addOwnMenuItem(*edit, QStringLiteral("Cut"), QKeySequence(Qt::CTRL | Qt::Key_X), focusedWidgetSlot("cut"));
    addOwnMenuItem(*edit, QStringLiteral("Copy"), QKeySequence(Qt::CTRL | Qt::Key_C), focusedWidgetSlot("copy"));
    addOwnMenuItem(*edit, QStringLiteral("Paste"), QKeySequence(Qt::CTRL | Qt::Key_V), focusedWidgetSlot("paste"));
    addOwnMenuItem(*edit, QStringLiteral("Select All"), QKeySequence(Qt::CTRL | Qt::Key_A), focusedWidgetSlot("selectAll"));

    QMenu *view = addTopMenu(*bar, QStringLiteral("View"));
    addDelegateMenuItem(*view, QStringLiteral("Hide Sidebar"), ApplicationMenuAction::toggleSidebar,
                    QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S));

    QMenu *recording = addTopMenu(*bar, QStringLiteral("Recording"));
    addDelegateMenuItem(*recording, QStringLiteral("Start Recording"), ApplicationMenuAction::toggleRecording,
                    productKeyEquivalent(KeyCommand::toggleRecording));
    addDelegateMenuItem(*recording, QStringLiteral("Pause"), ApplicationMenuAction::pauseResumeRecording,
                    productKeyEquivalent(KeyCommand::pauseResumeRecording));

    QMenu *window = addTopMenu(*bar, QStringLiteral("Window"));
    addOwnMenuItem(*window, QStringLiteral("Minimize"), QKeySequence(Qt::CTRL | Qt::Key_M),
            activeWindowAction([](QWidget &active) { active.showMinimized(); }));
    addOwnMenuItem(*window, QStringLiteral("Zoom"), {}, activeWindowAction([](QWidget &active) {
                if (active.isMaximized())
                    active.showNormal();
                else
                    active.showMaximized();
            }));

    QMenu *help = addTopMenu(*bar, QStringLiteral("Help"));
    addDelegateMenuItem(*help, name + QStringLiteral(" Help"), ApplicationMenuAction::openHelp,
                    QKeySequence(Qt::CTRL | Qt::Key_Question));


    QMenuBar *menus = bar.get();
    for (QAction *top : menus->actions()) {
        // A menu is a window of its own: it takes the appearance of the window it opens from.
        QMenu *menu = top->menu();
        QObject::connect(menu, &QMenu::aboutToShow, menu,
                         [menu, menus] { setExplicitAppearance(*menu, explicitAppearance(*menus->window())); });
    }
    // F10 opens the first menu on its first item, as elsewhere on the desktop.
    auto *firstMenu = new QShortcut(QKeySequence(Qt::Key_F10), menus);
    QObject::connect(firstMenu, &QShortcut::activated, menus, [menus] {
        QAction *first = menus->actions().constFirst();
        menus->setActiveAction(first);
        first->menu()->setActiveAction(first->menu()->actions().constFirst());
    });
    return bar;
}

std::unique_ptr<QMenu> makeStatusItemMenu()
{
    const QString name = ProductIdentity::displayName();
    auto menu = std::make_unique<QMenu>(name);
    setMenuAction(*menu->addAction(QStringLiteral("Show ") + name), ApplicationMenuAction::showApp);
    setMenuAction(*menu->addAction(QStringLiteral("Start Recording")), ApplicationMenuAction::toggleRecording);
    menu->addSeparator();
    setMenuAction(*menu->addAction(QStringLiteral("Settings…")), ApplicationMenuAction::openSettings);
    setMenuAction(*menu->addAction(QStringLiteral("Quit ") + name), ApplicationMenuAction::quit);
    return menu;
}

QList<QAction *> menuItems(const QList<QAction *> &actions)
{
    QList<QAction *> items;
    for (QAction *action : actions) {
        items.append(action);
        if (QMenu *submenu = action->menu())
            items.append(menuItems(submenu->actions()));
    }
    return items;
}

void connectMenuItems(const QList<QAction *> &items, QObject &context,
                      const std::function<void(ApplicationMenuAction)> &perform, const std::function<void()> &validate)
{
    for (QAction *item : items) {
        if (const std::optional<ApplicationMenuAction> action = menuActionOf(*item))
            QObject::connect(item, &QAction::triggered, &context, [perform, action = *action] { perform(action); });
        if (QMenu *menu = item->menu())
            QObject::connect(menu, &QMenu::aboutToShow, &context, validate);
    }
}
