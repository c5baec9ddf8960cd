// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordingMoreSymbol.h"

#include <QuorvantisViews/toolkit/ProductToolbarSymbol.h>
#include <QuorvantisViews/toolkit/ViewContext.h>

#include <QPainter>

// Fixes the label's size and paints the symbol centred in it, fetching the pixmap at each paint
// from the context's cache, which must be present and must outlive the widget because only a
// reference is kept.
RecordingMoreSymbol::RecordingMoreSymbol(int height, const ViewContext &context, QWidget *parent)
    : QWidget(parent)
    , m_symbols(*context.symbols)
{
    setFixedSize(frameWidth, height);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void RecordingMoreSymbol::paintEvent(QPaintEvent *)
{
    const QPixmap symbol = ProductToolbarSymbol::image(QStringLiteral("ellipsis.circle"), *this, m_symbols);
    QRectF target(QPointF(), symbol.deviceIndependentSize());
    target.moveCenter(QRectF(rect()).center());
    QPainter(this).drawPixmap(target.topLeft(), symbol);
}
