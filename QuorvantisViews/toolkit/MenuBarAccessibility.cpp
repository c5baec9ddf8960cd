// SPDX-License-Identifier: GPL-3.0-or-later
#include "MenuBarAccessibility.h"

#include "MenuOpening.h"

#include <QAccessible>
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>
#include <QPointer>

#include <mutex>

namespace {
// `text` as it is read: its mnemonic's "&" left out, "&&" read as "&".
QString withoutMnemonic(const QString &text)
{
    QString read;
    read.reserve(text.size());
    for (qsizetype index = 0; index < text.size(); ++index) {
        // The increment steps over the "&", so the character after it is appended whatever it is:
        // "&File" gives "File", and in "A && B" the second "&" is kept. A lone "&" at the end has
        // nothing after it and is dropped.
        if (text[index] == u'&' && ++index == text.size())
            break;
        read.append(text[index]);
    }
    return read;
}

// The entry `action` of `bar`, with its menu as its one child.
class MenuBarEntryInterface final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    MenuBarEntryInterface(QMenuBar *bar, QAction *action)
        : m_bar(bar)
        , m_action(action)
    {
    }

    // Turns false when the bar or the action is destroyed, or the action loses its menu, while an
    // assistive tool still holds this interface. Methods that use the menu test it first.
    bool isValid() const override { return m_bar && m_action && m_action->menu(); }
    QObject *object() const override { return m_action; }
    QWindow *window() const override { return m_bar ? m_bar->window()->windowHandle() : nullptr; }

    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(m_bar.data()); }
    int childCount() const override { return isValid() ? 1 : 0; }
    QAccessibleInterface *child(int index) const override
    {
        return index == 0 && isValid() ? QAccessible::queryAccessibleInterface(m_action->menu()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        // Compared by the object behind the interface, so any interface of the same menu is found.
        return isValid() && child && child->object() == m_action->menu() ? 0 : -1;
    }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text kind) const override
    {
        return kind == QAccessible::Name && m_action ? withoutMnemonic(m_action->text()) : QString();
    }
    void setText(QAccessible::Text, const QString &) override {}

    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect entry = m_bar->actionGeometry(m_action);
        // actionGeometry() is in the bar's coordinates, while a screen reader expects screen ones;
        // only the corner needs mapping, as the size stays the same.
        return QRect(m_bar->mapToGlobal(entry.topLeft()), entry.size());
    }

    QAccessible::Role role() const override { return QAccessible::MenuItem; }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid())
            return state;
        state.invisible = !m_bar->isVisible() || !m_action->isVisible();
        state.disabled = !m_action->isEnabled();
        state.focused = m_bar->activeAction() == m_action;
        state.hasPopup = true;
        state.expandable = true;
        state.expanded = m_action->menu()->isVisible();
        return state;
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }

    QStringList actionNames() const override
    {
        // Offered under the same conditions doAction() checks, so a disabled entry lists no action
        // that would then do nothing.
        return isValid() && m_action->isEnabled() ? QStringList { showMenuAction() } : QStringList {};
    }

    void doAction(const QString &action) override
    {
        if (action != showMenuAction() || !isValid() || !m_action->isEnabled())
            return;
        // Opened on a later turn, after the screen reader has its answer.
        QMetaObject::invokeMethod(
            m_bar, [bar = m_bar, entry = m_action] {
                // Checked again because the bar, the action or its menu may have gone between the
                // request and this turn; the captured QPointers are null by then instead of
                // dangling.
                if (!bar || !entry || !entry->menu())
                    return;
                QMenu &menu = *entry->menu();
                // The one action works both ways: on an open menu it closes it and stops here, or
                // the menu would be opened again below.
                if (menu.isVisible()) {
                    menu.close();
                    return;
                }
                bar->setActiveAction(entry);
                // Making the entry active pops its menu up with nothing chosen in it. The Down key
                // that chooses the first entry is sent only if the menu did open.
                if (menu.isVisible())
                    chooseFirstEntry(menu);
            },
            Qt::QueuedConnection);
    }

    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    // Guarded pointers, since this interface owns neither object and can outlive both.
    QPointer<QMenuBar> m_bar;
    QPointer<QAction> m_action;
};

// Qt asks this for an object that needs an interface; null leaves the object to the other
// factories. The object's type decides, not the class name passed in, and an action with a menu
// that sits in no menu bar is declined too. Qt keeps and deletes the interface returned.
QAccessibleInterface *menuBarEntryFactory(const QString &, QObject *object)
{
    auto *action = qobject_cast<QAction *>(object);
    if (!action || !action->menu())
        return nullptr;
    for (QObject *owner : action->associatedObjects()) {
        if (auto *bar = qobject_cast<QMenuBar *>(owner))
            return new MenuBarEntryInterface(bar, action);
    }
    return nullptr;
}
}

void exposeMenuBarEntries()
{
    // Later calls leave the factory installed the first time as it is.
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(&menuBarEntryFactory); });
}
