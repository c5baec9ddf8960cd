// SPDX-License-Identifier: GPL-3.0-or-later
#include "PlainToolTips.h"

#include <QApplication>
#include <QHelpEvent>
#include <QTextDocument>
#include <QToolTip>
#include <QWidget>

// Catches tooltip events on their way to widgets: eventFilter shows text that looks like markup
// itself, in the escaped form shown() makes, and lets the rest through.
void PlainToolTips::install()
{
    if (!qApp->findChild<PlainToolTips *>(QString(), Qt::FindDirectChildrenOnly))
        qApp->installEventFilter(new PlainToolTips(qApp));
}

QString PlainToolTips::shown(const QString &text)
{
    if (!Qt::mightBeRichText(text))
        return text;
    // A plain tooltip is not wrapped either.
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNoWrap);
}

bool PlainToolTips::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::ToolTip || !watched->isWidgetType())
        return false;
    auto *widget = static_cast<QWidget *>(watched);
    const QString text = widget->toolTip();
    // An empty tooltip goes on to Qt, which may then ask the parent widget for one.
    if (text.isEmpty() || !Qt::mightBeRichText(text))
        return false;
    QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), shown(text), widget, QRect(),
                       widget->toolTipDuration());
    // Consumed, or the widget would go on to show its own tooltip with the markup laid out.
    return true;
}
