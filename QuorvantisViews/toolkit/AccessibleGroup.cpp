// SPDX-License-Identifier: GPL-3.0-or-later
#include "AccessibleGroup.h"

#include <QAccessibleWidget>

namespace {
// Gives AccessibleGroup widgets the Grouping role through a factory that the constructor registers
// with Qt; for other classes it returns null, which leaves them to Qt's remaining factories.
QAccessibleInterface *accessibleGroupInterface(const QString &className, QObject *object)
{
    if (className != QLatin1String("AccessibleGroup") || !object || !object->isWidgetType())
        return nullptr;
    return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Grouping);
}
}

AccessibleGroup::AccessibleGroup(const QString &name, QWidget *parent)
    : QWidget(parent)
{
    // A static initialiser runs once per process, however many groups are made.
    static const bool installed = [] {
        QAccessible::installFactory(&accessibleGroupInterface);
        return true;
    }();
    Q_UNUSED(installed);
    setAccessibleName(name);
}
