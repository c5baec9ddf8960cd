// SPDX-License-Identifier: GPL-3.0-or-later
#include "BorderlessMenuButtonAccessible.h"

#include "BorderlessMenuButton.h"

#include <QAccessibleWidget>
#include <QMetaObject>

#include <mutex>

namespace {
// Presents a BorderlessMenuButton to assistive technologies as a button with a popup menu.
// exposeMenuButtonAction() registers the factory, Qt calls the factory when it needs an interface
// for an object, and the resulting interface turns the ShowMenu action back into openPopupMenu().
class MenuButtonInterface final : public QAccessibleWidget {
public:
    explicit MenuButtonInterface(BorderlessMenuButton *button)
        : QAccessibleWidget(button, QAccessible::ButtonMenu)
    {
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.hasPopup = true;
        return state;
    }

    QStringList actionNames() const override
    {
        return button()->isEnabled() ? QStringList { showMenuAction() } : QStringList {};
    }

    void doAction(const QString &action) override
    {
        // Enabled is checked again because the button may have been disabled since the action was
        // listed. The queued call below has the button as its context, so it is dropped if the
        // button is destroyed first.
        if (action != showMenuAction() || !button()->isEnabled())
            return;
        // Opened on a later turn, after the screen reader has its answer.
        QMetaObject::invokeMethod(
            button(), [button = button()] { button->openPopupMenu(MenuRequest::keyboard); }, Qt::QueuedConnection);
    }

private:
    // The cast holds because the constructor accepts no other widget type.
    BorderlessMenuButton *button() const { return static_cast<BorderlessMenuButton *>(widget()); }
};

QAccessibleInterface *menuButtonFactory(const QString &, QObject *object)
{
    if (auto *button = qobject_cast<BorderlessMenuButton *>(object))
        return new MenuButtonInterface(button);
    // Null tells Qt that this factory does not handle the object, so it goes on to the others.
    return nullptr;
}
}

void exposeMenuButtonAction()
{
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(&menuButtonFactory); });
}
