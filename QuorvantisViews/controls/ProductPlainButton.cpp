// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProductPlainButton.h"

#include <QuorvantisViews/toolkit/ProductPalette.h>
#include <QuorvantisViews/toolkit/TintedSymbolCache.h>

#include <QPainter>

ProductPlainButton::ProductPlainButton(const QString &text, QWidget *parent)
    : QAbstractButton(parent)
{
    setText(text);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ProductPlainButton::setSymbol(const QString &name, int pixelSize, TintedSymbolCache &symbols)
{
    m_symbol = name;
    m_symbolSize = pixelSize;
    m_symbols = &symbols;
    updateGeometry();
    update();
}

QSize ProductPlainButton::sizeHint() const
{
    if (!m_symbol.isEmpty())
        return QSize(m_symbolSize, m_symbolSize);
    return QSize(fontMetrics().horizontalAdvance(text()), fontMetrics().height());
}

void ProductPlainButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QColor color = isEnabled() ? semanticColor(SemanticColor::secondary, *this)
                                     : palette().color(QPalette::Disabled, QPalette::WindowText);
    if (!m_symbol.isEmpty()) {
        const QPixmap symbol = m_symbols->pixmap(m_symbol, color, m_symbolSize, devicePixelRatioF());
        QRectF target(QPointF(), symbol.deviceIndependentSize());
        target.moveCenter(QRectF(rect()).center());
        painter.drawPixmap(target.topLeft(), symbol);
        return;
    }
    painter.setPen(color);
    painter.drawText(rect(), Qt::AlignCenter, text());
}
