// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProductDivider.h"

#include <QuorvantisViews/toolkit/ProductPalette.h>

#include <QPainter>

// Fixes the widget to the line's thickness and lets it stretch sideways, then paints through the
// same static function that other views can call for a line of their own.
ProductDivider::ProductDivider(QWidget *parent)
    : QWidget(parent)
{
    setFixedHeight(thickness);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Clicks on the line reach whatever lies beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ProductDivider::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(painter, rect(), *this);
}

void ProductDivider::paint(QPainter &painter, const QRect &line, const QWidget &widget)
{
    painter.fillRect(line, atOpacity(semanticColor(SemanticColor::primary, widget), opacity));
}
