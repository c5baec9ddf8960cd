// SPDX-License-Identifier: GPL-3.0-or-later
#include "ReadingOrder.h"

#include <QSet>
#include <QWidget>

void keepReadingOrder(const QList<QWidget *> &shown)
{
    if (shown.isEmpty())
        return;
    const QSet<QWidget *> wanted(shown.cbegin(), shown.cend());
    QList<QWidget *> current;
    current.reserve(shown.size());
    for (QObject *child : shown.front()->parentWidget()->children()) {
        if (auto *widget = qobject_cast<QWidget *>(child); widget && wanted.contains(widget))
            current.append(widget);
    }
    if (current == shown)
        return;
    // Raising a child moves it to the end of its parent's children.
    for (QWidget *widget : shown)
        widget->raise();
}
