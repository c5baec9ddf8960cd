// SPDX-License-Identifier: GPL-3.0-or-later
#include "SettingsPicker.h"

#include <QuorvantisViews/toolkit/WindowAppearance.h>

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QItemSelectionModel>
#include <QKeyEvent>

#include <mutex>

namespace {
class SettingsPickerAccessible final : public QAccessibleWidget {
public:
    explicit SettingsPickerAccessible(SettingsPicker *picker)
        : QAccessibleWidget(picker, QAccessible::ComboBox)
    {
    }

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Value)
            return picker()->currentText();
        return QAccessibleWidget::text(kind);
    }

    // The list of choices, in the tree while it is closed too, as Qt's own combo box has it.
    int childCount() const override { return picker()->view() ? 1 : 0; }
    QAccessibleInterface *child(int index) const override
    {
        return index == 0 && picker()->view() ? QAccessible::queryAccessibleInterface(picker()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return child && picker()->view() && child->object() == picker()->view() ? 0 : -1;
    }

    QStringList actionNames() const override
    {
        return QAccessibleWidget::actionNames() << showMenuAction();
    }

    void doAction(const QString &actionName) override
    {
        if (actionName == showMenuAction())
            picker()->showPopup();
        else
            QAccessibleWidget::doAction(actionName);
    }

private:
    SettingsPicker *picker() const { return static_cast<SettingsPicker *>(widget()); }
};

QAccessibleInterface *settingsPickerFactory(const QString &, QObject *object)
{
    if (auto *picker = qobject_cast<SettingsPicker *>(object))
        return new SettingsPickerAccessible(picker);
    return nullptr;
}
}

SettingsPicker::SettingsPicker(QWidget *parent)
    : QComboBox(parent)
{
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(&settingsPickerFactory); });
    // After the list's own filter, so asked before it.
    view()->installEventFilter(this);
    connect(view()->selectionModel(), &QItemSelectionModel::selectionChanged, this, &SettingsPicker::chooseSelected);
}

void SettingsPicker::chooseSelected(const QItemSelection &selected)
{
    // A key or the pointer moves the list's current choice with its selection; a choice selected
    // away from the current one is an assistive tool's (the choice's Toggle action): it is chosen,
    // as Return chooses the current one, on a later turn, after the tool has its answer.
    if (!view()->isVisible() || selected.indexes().isEmpty())
        return;
    const int row = selected.indexes().constFirst().row();
    if (row == view()->currentIndex().row())
        return;
    const auto choose = [this, row] {
        hidePopup();
        setCurrentIndex(row);
        Q_EMIT activated(row);
    };
    QMetaObject::invokeMethod(this, choose, Qt::QueuedConnection);
}

void SettingsPicker::showPopup()
{
    view()->setAccessibleName(accessibleName());
    QComboBox::showPopup();
    // The list is a window of its own, to which Qt gives the application's palette, the list's
    // own included: both take the appearance of the window the list opens from.
    setExplicitAppearance(*view()->window(), explicitAppearance(*window()));
    view()->setPalette(view()->window()->palette());
    // The list takes the keyboard with the current choice, but a screen reader hears only the
    // list: the choice is announced as the element that has the focus.
    if (!view()->isVisible() || !view()->currentIndex().isValid() || !QAccessible::isActive())
        return;
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(view());
    QAccessibleTableInterface *table = list ? list->tableInterface() : nullptr;
    QAccessibleInterface *choice = table ? table->cellAt(view()->currentIndex().row(), 0) : nullptr;
    if (!choice)
        return;
    QAccessibleEvent focus(view(), QAccessible::Focus);
    focus.setChild(list->indexOfChild(choice));
    QAccessible::updateAccessibility(&focus);
}

bool SettingsPicker::eventFilter(QObject *watched, QEvent *event)
{
    // Qt's list closes itself while the window asks whether a shortcut takes Escape, and then a
    // window-wide Escape shortcut takes it too. Taken by the list first, it closes the list alone.
    if (watched == view() && event->type() == QEvent::ShortcutOverride && view()->isVisible()
        && static_cast<QKeyEvent *>(event)->matches(QKeySequence::Cancel)) {
        event->accept();
        return true;
    }
    return QComboBox::eventFilter(watched, event);
}
