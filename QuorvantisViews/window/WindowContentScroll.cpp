// SPDX-License-Identifier: GPL-3.0-or-later
#include "WindowContentScroll.h"

// Wraps the content in a frameless scroll area that stays out of the tab order.
WindowContentScroll::WindowContentScroll(QWidget *content, QWidget *parent)
    : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setFocusPolicy(Qt::NoFocus);
    viewport()->setAutoFillBackground(false);
    setWidget(content);
}

QSize WindowContentScroll::sizeHint() const
{
    // QScrollArea's own hint is capped, which could open a large content too small.
    return widget()->sizeHint();
}
