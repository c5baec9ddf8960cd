// SPDX-License-Identifier: GPL-3.0-or-later
#include "PopupMenuAccessibility.h"

#include <QAccessibleObject>
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>

#include <algorithm>
#include <mutex>

namespace {
// A menu open by itself: not one of a menu bar's or of another menu.
bool opensByItself(const QMenu &menu)
{
    // A menu is a window of its own even while closed, so the top-level list holds hidden menus
    // too and they are dropped first.
    if (!menu.isVisible())
        return false;
    // A submenu's menuAction() is added to the bar or menu that opens it, so that owner appears
    // among the action's associated objects. An owner of another kind does not count against the
    // menu.
    const QList<QObject *> owners = menu.menuAction()->associatedObjects();
    return std::none_of(owners.begin(), owners.end(), [&menu](const QObject *owner) {
        return owner != &menu && (qobject_cast<const QMenu *>(owner) || qobject_cast<const QMenuBar *>(owner));
    });
}

QList<QMenu *> openPopupMenus()
{
    QList<QMenu *> menus;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (auto *menu = qobject_cast<QMenu *>(window); menu && opensByItself(*menu))
            menus.append(menu);
    }
    return menus;
}

class ApplicationWithMenus final : public QAccessibleApplication {
public:
    // The menus are looked up afresh at every call and no list is kept, so the count follows menus
    // as they open and close.
    int childCount() const override { return QAccessibleApplication::childCount() + int(openPopupMenus().size()); }

    QAccessibleInterface *child(int index) const override
    {
        // Windows keep the first indexes and menus follow: with 3 windows and 2 open menus, index
        // 3 is menus[0], index 4 is menus[1] and index 5 gives null. indexOfChild must use the
        // same order.
        const int windows = QAccessibleApplication::childCount();
        if (index < windows)
            return QAccessibleApplication::child(index);
        const QList<QMenu *> menus = openPopupMenus();
        return index - windows < menus.size() ? QAccessible::queryAccessibleInterface(menus[index - windows]) : nullptr;
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        // Qt's own answer goes first; a null child also leaves with it, before child->object() is
        // read below.
        const int window = QAccessibleApplication::indexOfChild(child);
        if (window >= 0 || !child)
            return window;
        // An object that is not a menu casts to null, which the list never holds, so it ends as
        // -1.
        const int menu = int(openPopupMenus().indexOf(qobject_cast<QMenu *>(child->object())));
        return menu < 0 ? -1 : QAccessibleApplication::childCount() + menu;
    }
};

// Null for every object but the application makes Qt go on to its other interface factories.
QAccessibleInterface *applicationFactory(const QString &, QObject *object)
{
    return object && object == qApp ? new ApplicationWithMenus : nullptr;
}
}

void exposePopupMenus()
{
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(&applicationFactory); });
}
