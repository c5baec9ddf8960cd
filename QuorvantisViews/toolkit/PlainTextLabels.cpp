// SPDX-License-Identifier: GPL-3.0-or-later
#include "PlainTextLabels.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>

void PlainTextLabels::install()
{
    if (!qApp->findChild<PlainTextLabels *>(QString(), Qt::FindDirectChildrenOnly))
        qApp->installEventFilter(new PlainTextLabels(qApp));
}

bool PlainTextLabels::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Polish)
        return false;
    auto *label = qobject_cast<QLabel *>(watched);
    // A tooltip's label holds the escaped text PlainToolTips made of a tooltip that looks like
    // markup.
    if (label && label->textFormat() == Qt::AutoText && label->windowType() != Qt::ToolTip)
        label->setTextFormat(Qt::PlainText);
    return false;
}
