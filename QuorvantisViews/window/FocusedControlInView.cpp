// SPDX-License-Identifier: GPL-3.0-or-later
#include "FocusedControlInView.h"

#include <QApplication>
#include <QScrollArea>

namespace {
// The whole control, where ensureWidgetVisible() would bring only a text field's cursor.
void bringIntoView(QWidget &control)
{
    for (QWidget *around = control.parentWidget(); around && !around->isWindow(); around = around->parentWidget()) {
        auto *scroll = qobject_cast<QScrollArea *>(around);
        // A control outside the scrolled widget, such as a scroll bar, is skipped, since mapTo()
        // needs an ancestor.
        if (!scroll || !scroll->widget() || !scroll->widget()->isAncestorOf(&control))
            continue;
        const QRect place(control.mapTo(scroll->widget(), QPoint()), control.size());
        // Margins of half the size reach both edges, the 1 covering rounding: 25 px from y 40 has
        // centre 52 and margin 13, so 39 to 65.
        scroll->ensureVisible(place.center().x(), place.center().y(), place.width() / 2 + 1, place.height() / 2 + 1);
    }
}
}

FocusedControlInView::FocusedControlInView()
{
    connect(qApp, &QApplication::focusChanged, this, [](QWidget *, QWidget *now) {
        // Null when no widget takes the focus.
        if (now)
            bringIntoView(*now);
    });
}
