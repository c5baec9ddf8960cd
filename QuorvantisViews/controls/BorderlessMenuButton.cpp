// SPDX-License-Identifier: GPL-3.0-or-later
#include "BorderlessMenuButton.h"

#include "BorderlessMenuButtonAccessible.h"

#include <QuorvantisViews/toolkit/ProductFocusRing.h>

#include <QHBoxLayout>
#include <QPainter>

BorderlessMenuButton::BorderlessMenuButton(QWidget *label, QMenu *menu, QWidget *parent)
    : QToolButton(parent)
{
    exposeMenuButtonAction();
    setMenu(menu);
    setPopupMode(QToolButton::InstantPopup);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(label, 0, Qt::AlignCenter);
}

QSize BorderlessMenuButton::sizeHint() const
{
    return layout()->sizeHint();
}

QSize BorderlessMenuButton::minimumSizeHint() const
{
    return sizeHint();
}

void BorderlessMenuButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    productFocusRing(painter, *this, rect(), FocusRingShape::roundedRectangle(focusRingRadius), 0);
}
