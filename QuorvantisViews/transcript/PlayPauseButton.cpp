// SPDX-License-Identifier: GPL-3.0-or-later
#include "PlayPauseButton.h"

#include <QuorvantisViews/toolkit/ProductFocusRing.h>
#include <QuorvantisViews/toolkit/ProductPalette.h>
#include <QuorvantisViews/toolkit/TintedSymbolCache.h>

#include <QPainter>

// Draws a round button from the symbol name it holds and its enabled state. setSymbol only stores
// the name and asks for a repaint; paintEvent then fetches the tinted glyph from the cache, so
// nothing drawn is kept here. The cache is held by reference and must outlive the button.
PlayPauseButton::PlayPauseButton(TintedSymbolCache &symbols, QWidget *parent)
    : QAbstractButton(parent)
    , m_symbols(symbols)
{
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void PlayPauseButton::setSymbol(const QString &name)
{
    m_symbol = name;
    update();
}

QSize PlayPauseButton::sizeHint() const
{
    // 31 + 2 * 3 = 37 px each way, which the Fixed policy makes the size a layout gives.
    return QSize(diameter + 2 * ringOutset, diameter + 2 * ringOutset);
}

void PlayPauseButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QRectF circle(0, 0, diameter, diameter);
    circle.moveCenter(QRectF(rect()).center());
    QColor fill = semanticColor(SemanticColor::primary, *this);
    if (!isEnabled())
        fill = atOpacity(fill, 0.35);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(circle);
    const QPixmap glyph = m_symbols.pixmap(m_symbol, semanticColor(SemanticColor::textBackground, *this), symbolSize,
                                           devicePixelRatioF());
    // Logical size, so that on a scaled screen the glyph is centred by its drawn size, not its
    // pixel count.
    QRectF target(QPointF(), glyph.deviceIndependentSize());
    target.moveCenter(circle.center());
    painter.drawPixmap(target.topLeft(), glyph);
    productFocusRing(painter, *this, circle, FocusRingShape::circle(), ringOutset);
}
