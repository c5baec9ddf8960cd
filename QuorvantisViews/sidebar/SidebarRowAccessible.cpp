// SPDX-License-Identifier: GPL-3.0-or-later
#include "SidebarRowAccessible.h"

#include "SidebarRowButton.h"

#include <QAccessibleWidget>

#include <mutex>

namespace {
// Marks the rows this interface serves; Qt asks the factory by class name only.
const char kExposesSelection[] = "quorvantis.sidebarRowSelection";

// Builds on the plain widget interface with the button role, so both the selection states and the
// press action are supplied here.
class SidebarRowInterface final : public QAccessibleWidget {
public:
    explicit SidebarRowInterface(SidebarRowButton *row)
        : QAccessibleWidget(row, QAccessible::Button)
    {
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.selectable = true;
        state.selected = row()->isSelected();
        return state;
    }

    QStringList actionNames() const override { return QStringList { pressAction() } + QAccessibleWidget::actionNames(); }

    void doAction(const QString &action) override
    {
        if (action == pressAction()) {
            // A press on a disabled row ends here without effect; it is not passed on to the base
            // class.
            if (row()->isEnabled())
                row()->click();
            return;
        }
        QAccessibleWidget::doAction(action);
    }

private:
    SidebarRowButton *row() const { return static_cast<SidebarRowButton *>(widget()); }
};

QAccessibleInterface *sidebarRowFactory(const QString &, QObject *object)
{
    // Qt offers the factory objects of other classes too. Returning null for those, and for rows
    // without the mark, leaves them to Qt's other factories.
    auto *row = qobject_cast<SidebarRowButton *>(object);
    if (row && row->property(kExposesSelection).toBool())
        return new SidebarRowInterface(row);
    return nullptr;
}
}

void exposeSidebarRowSelection(SidebarRowButton &row)
{
    // The factory serves the whole process and is installed once, however many rows are made; the
    // property below is set per row.
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(&sidebarRowFactory); });
    row.setProperty(kExposesSelection, true);
}
