// SPDX-License-Identifier: GPL-3.0-or-later
#include "NoticeAccessibility.h"

#include <QAccessibleWidget>
#include <QWidget>

namespace {
// Supplies the accessible roles by class name; null leaves an object to Qt's other factories, so
// further widgets keep their usual interfaces.
QAccessibleInterface *noticeAccessibleInterface(const QString &className, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    auto *widget = static_cast<QWidget *>(object);
    if (className == QLatin1String("ProductNoticeRow"))
        return new QAccessibleWidget(widget, QAccessible::Grouping);
    if (className == QLatin1String("ProductNoticeAlert"))
        return new QAccessibleWidget(widget, QAccessible::AlertMessage);
    return nullptr;
}
}

void installNoticeAccessibility()
{
    // The initialiser of a static local runs once, so later calls from further views install
    // nothing more.
    static const bool installed = [] {
        QAccessible::installFactory(&noticeAccessibleInterface);
        return true;
    }();
    Q_UNUSED(installed);
}
