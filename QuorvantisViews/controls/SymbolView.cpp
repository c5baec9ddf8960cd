// SPDX-License-Identifier: GPL-3.0-or-later
#include "SymbolView.h"

#include <QuorvantisViews/toolkit/TintedSymbolCache.h>

#include <QPainter>

// Draws one tinted symbol in the middle of its widget. The pixmap is asked of a borrowed cache at
// each paint, so setSymbol() only stores the new values and requests a repaint. The cache must
// outlive the widget.
SymbolView::SymbolView(const QString &name, SemanticColor color, int pixelSize, TintedSymbolCache &symbols,
                       QWidget *parent)
    : QWidget(parent)
    , m_name(name)
    , m_color(color)
    , m_pixelSize(pixelSize)
    , m_symbols(symbols)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SymbolView::setSymbol(const QString &name, SemanticColor color)
{
    if (m_name == name && m_color == color)
        return;
    m_name = name;
    m_color = color;
    update();
}

QSize SymbolView::sizeHint() const
{
    return { m_pixelSize, m_pixelSize };
}

void SymbolView::paintEvent(QPaintEvent *)
{
    // The colour and pixel ratio are read here, so a changed palette or screen needs no stored
    // state.
    const QPixmap symbol = m_symbols.pixmap(m_name, semanticColor(m_color, *this), m_pixelSize, devicePixelRatioF());
    QRectF target(QPointF(), symbol.deviceIndependentSize());
    target.moveCenter(QRectF(rect()).center());
    QPainter(this).drawPixmap(target.topLeft(), symbol);
}
