// SPDX-License-Identifier: GPL-3.0-or-later
#include "ApplicationMenus.h"
#include "ApplicationMenuAction.h"
#include "EditCommand.h"

#include <QuorvantisProduct/model/ProductIdentity.h>
#include <QuorvantisViews/toolkit/MenuOpening.h>
#include <QuorvantisViews/toolkit/WindowAppearance.h>
#include <QuorvantisViews/window/ProductKeyEquivalents.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>

#include <functional>
#include <utility>

namespace {
using KeyCommand = ProductKeyEquivalent::Command;

QMenu *addTopMenu(QMenuBar &bar, const QString &title)
{
    // The mnemonic lets Alt and the title's first letter open the menu.
    return bar.addMenu(QLatin1Char('&') + title);
}

// `title` is written with its mnemonic ("&Library"): Alt and the letter choose it in its menu.
QAction *addDelegateMenuItem(QMenu &menu, const QString &title, ApplicationMenuAction action, const QKeySequence &keys = {})
{
    QAction *item = menu.addAction(title);
    setMenuAction(*item, action);
    item->setShortcut(keys);
    return item;
}

// An item without a target of the delegate's.
QAction *addOwnMenuItem(QMenu &menu, const QString &title, const QKeySequence &keys, std::function<void()> act)
{
    QAction *item = menu.addAction(title);
    item->setShortcut(keys);
    QObject::connect(item, &QAction::triggered, item, std::move(act));
    return item;
}

// Acts on the application's active window, when it has one.
std::function<void()> activeWindowAction(void (*act)(QWidget &window))
{
    return [act] {
        if (QWidget *window = QApplication::activeWindow())
            act(*window);
    };
}

// The Edit menu: its items act on the focused control and are enabled only where they would do
// something there, checked as the menu opens. Their keys stay the focused control's own, which
// every text control takes itself: the items only show them.
void addEditMenu(QMenuBar &bar)
{
    struct Item {
        const char *title;
        EditCommand command;
        QKeySequence keys;
    };
    const Item items[] = {
        { "&Undo", EditCommand::undo, QKeySequence(Qt::CTRL | Qt::Key_Z) },
        { "&Redo", EditCommand::redo, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z) },
        { nullptr, {}, {} },
        { "Cu&t", EditCommand::cut, QKeySequence(Qt::CTRL | Qt::Key_X) },
        { "&Copy", EditCommand::copy, QKeySequence(Qt::CTRL | Qt::Key_C) },
        { "&Paste", EditCommand::paste, QKeySequence(Qt::CTRL | Qt::Key_V) },
        { "Select &All", EditCommand::selectAll, QKeySequence(Qt::CTRL | Qt::Key_A) },
    };
    QMenu *edit = addTopMenu(bar, QStringLiteral("Edit"));
    QList<std::pair<QAction *, EditCommand>> commands;
    for (const Item &item : items) {
        if (!item.title) {
            edit->addSeparator();
            continue;
        }
        const EditCommand command = item.command;
        QAction *action = addOwnMenuItem(*edit, QString::fromLatin1(item.title), item.keys,
                                         [command] { performEditCommand(command, QApplication::focusWidget()); });
        action->setShortcutContext(Qt::WidgetShortcut);
        commands.append({ action, command });
    }
    QObject::connect(edit, &QMenu::aboutToShow, edit, [commands] {
        for (const auto &[action, command] : commands)
            action->setEnabled(editCommandApplies(command, QApplication::focusWidget()));
    });
}

}

std::unique_ptr<QMenuBar> makeApplicationMainMenu(bool offersUpdateCheck)
{
    const QString name = ProductIdentity::displayName();
    auto bar = std::make_unique<QMenuBar>();
    bar->setAccessibleName(QStringLiteral("Application menu"));

    QMenu *application = addTopMenu(*bar, name);
    addDelegateMenuItem(*application, QStringLiteral("&About ") + name, ApplicationMenuAction::showAbout);
    // Decided once: the menu is never rebuilt.
    if (offersUpdateCheck)
        addDelegateMenuItem(*application, QStringLiteral("Check for &Updates…"), ApplicationMenuAction::checkForUpdates);
    application->addSeparator();
    addDelegateMenuItem(*application, QStringLiteral("&Settings…"), ApplicationMenuAction::openSettings,
                    productKeyEquivalent(KeyCommand::openSettings));
    application->addSeparator();
    addDelegateMenuItem(*application, QStringLiteral("&Quit ") + name, ApplicationMenuAction::quit,
                    QKeySequence(Qt::CTRL | Qt::Key_Q));

    QMenu *file = addTopMenu(*bar, QStringLiteral("File"));
    addDelegateMenuItem(*file, QStringLiteral("&New Recording"), ApplicationMenuAction::newRecording,
                    productKeyEquivalent(KeyCommand::newRecording));
    addDelegateMenuItem(*file, QStringLiteral("&Library"), ApplicationMenuAction::library,
                    productKeyEquivalent(KeyCommand::library));
    file->addSeparator();
    // The main window's close asks windowShouldClose().
    addOwnMenuItem(*file, QStringLiteral("&Close"), QKeySequence(Qt::CTRL | Qt::Key_W),
            activeWindowAction([](QWidget &window) { window.close(); }));

    addEditMenu(*bar);

    QMenu *view = addTopMenu(*bar, QStringLiteral("View"));
    addDelegateMenuItem(*view, sidebarMenuTitle(true), ApplicationMenuAction::toggleSidebar,
                    QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S));

    QMenu *recording = addTopMenu(*bar, QStringLiteral("Recording"));
    addDelegateMenuItem(*recording, recordingMenuTitle(CompactRecordingAction::start), ApplicationMenuAction::toggleRecording,
                    productKeyEquivalent(KeyCommand::toggleRecording));
    addDelegateMenuItem(*recording, recordingMenuTitle(CompactRecordingAction::pause), ApplicationMenuAction::pauseResumeRecording,
                    productKeyEquivalent(KeyCommand::pauseResumeRecording));

    QMenu *window = addTopMenu(*bar, QStringLiteral("Window"));
    addOwnMenuItem(*window, QStringLiteral("&Minimize"), QKeySequence(Qt::CTRL | Qt::Key_M),
            activeWindowAction([](QWidget &active) { active.showMinimized(); }));

    QMenu *help = addTopMenu(*bar, QStringLiteral("Help"));
    // F1, as help opens everywhere on the desktop.
    addDelegateMenuItem(*help, name + QStringLiteral(" &Help"), ApplicationMenuAction::openHelp,
                    QKeySequence(Qt::Key_F1));

    QMenuBar *menus = bar.get();
    for (QAction *top : menus->actions()) {
        // A menu is a window of its own: it takes the appearance of the window it opens from. An entry
        // pressed by its accessible action closes it, as a click does.
        QMenu *menu = top->menu();
        QObject::connect(menu, &QMenu::aboutToShow, menu,
                         [menu, menus] { setExplicitAppearance(*menu, explicitAppearance(*menus->window())); });
        closeWhenAnEntryActs(*menu);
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

QString sidebarMenuTitle(bool sidebarVisible)
{
    return sidebarVisible ? QStringLiteral("Hide &Sidebar") : QStringLiteral("Show &Sidebar");
}

QString recordingMenuTitle(CompactRecordingAction action)
{
    // The first item's two titles share S, the second's are P and R.
    switch (action.value()) {
    case CompactRecordingAction::start:
        return QStringLiteral("&Start Recording");
    case CompactRecordingAction::stop:
        return QStringLiteral("&Stop Recording");
    case CompactRecordingAction::pause:
        return QStringLiteral("&Pause");
    case CompactRecordingAction::resume:
        return QStringLiteral("&Resume");
    }
    Q_UNREACHABLE();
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
