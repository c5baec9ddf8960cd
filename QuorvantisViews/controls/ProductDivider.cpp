// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProductDivider.h"

#include <QuorvantisViews/toolkit/ProductPalette.h>

#include <QPainter>

ProductDivider::ProductDivider(QWidget *parent)
    : QWidget(parent)
{
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ProductDivider::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), atOpacity(semanticColor(SemanticColor::primary, *this), opacity));
}
