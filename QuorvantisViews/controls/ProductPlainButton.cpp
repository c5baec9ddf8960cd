// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProductPlainButton.h"

#include <QuorvantisViews/toolkit/ProductPalette.h>
#include <QuorvantisViews/toolkit/TintedSymbolCache.h>

#include <QPainter>

#include <algorithm>

// Draws a button from its text, a symbol or both, and derives its fixed size from the same parts.
// Setting a symbol stores its name, size and cache; the pixmap itself is fetched at paint time, so
// it follows the current colour and screen scale.
ProductPlainButton::ProductPlainButton(const QString &text, QWidget *parent)
    : QAbstractButton(parent)
{
    setText(text);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ProductPlainButton::setSymbol(const QString &name, int pixelSize, TintedSymbolCache &symbols)
{
    // The same symbol again asks for no new layout.
    if (name == m_symbol && pixelSize == m_symbolSize && &symbols == m_symbols)
        return;
    m_symbol = name;
    m_symbolSize = pixelSize;
    // Only the address is kept and it is used on later paints, so the cache must outlive the
    // button or its last paint.
    m_symbols = &symbols;
    // The size hint depends on the symbol, so the layout has to ask for it again.
    updateGeometry();
    update();
}

QSize ProductPlainButton::sizeHint() const
{
    const QSize textSize(fontMetrics().horizontalAdvance(text()), fontMetrics().height());
    if (m_symbol.isEmpty())
        return textSize;
    if (text().isEmpty())
        return QSize(m_symbolSize, m_symbolSize);
    // A 13 px symbol before a 40 px text gives 13 + 5 + 40 = 58 px.
    return QSize(m_symbolSize + symbolSpacing + textSize.width(), std::max(m_symbolSize, textSize.height()));
}

void ProductPlainButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QColor color = isEnabled() ? semanticColor(SemanticColor::secondary, *this)
                                     : palette().color(QPalette::Disabled, QPalette::WindowText);
    QRect textArea = rect();
    if (!m_symbol.isEmpty()) {
        const QPixmap symbol = m_symbols->pixmap(m_symbol, color, m_symbolSize, devicePixelRatioF());
        // Alone, centred in the frame; before a title, at the leading edge.
        const QRectF frame = text().isEmpty() ? QRectF(rect()) : QRectF(0, 0, m_symbolSize, height());
        // The size in logical pixels keeps the centring right on dense screens: a 26 px pixmap at
        // ratio 2 covers 13.
        QRectF target(QPointF(), symbol.deviceIndependentSize());
        target.moveCenter(frame.center());
        painter.drawPixmap(target.topLeft(), symbol);
        if (text().isEmpty())
            return;
        textArea.setLeft(m_symbolSize + symbolSpacing);
    }
    painter.setPen(color);
    painter.drawText(textArea, Qt::AlignCenter, text());
}
