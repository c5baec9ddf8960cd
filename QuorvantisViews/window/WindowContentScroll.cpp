// SPDX-License-Identifier: GPL-3.0-or-later
#include "WindowContentScroll.h"

#include <QApplication>

WindowContentScroll::WindowContentScroll(QWidget *content, QWidget *parent)
    : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setFocusPolicy(Qt::NoFocus);
    viewport()->setAutoFillBackground(false);
    setWidget(content);
    // The whole control, where ensureWidgetVisible() would bring only a text field's cursor.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (!now || !widget()->isAncestorOf(now))
            return;
        const QRect place(now->mapTo(widget(), QPoint()), now->size());
        ensureVisible(place.center().x(), place.center().y(), place.width() / 2 + 1, place.height() / 2 + 1);
    });
}

QSize WindowContentScroll::sizeHint() const
{
    return widget()->sizeHint();
}
