// SPDX-License-Identifier: GPL-3.0-or-later
#include "TintedSymbolCache.h"

#include <QuorvantisPlatform/symbols/SymbolTable.h>

#include <QPainter>

namespace {
// The glyph's shape filled with the colour: symbols are monochrome, so only their alpha counts.
QPixmap tinted(const QIcon &icon, const QColor &color, int pixelSize, qreal devicePixelRatio)
{
    QPixmap drawing = icon.pixmap(QSize(pixelSize, pixelSize), devicePixelRatio);
    // A painter cannot begin on a null pixmap, so the empty result goes back as it is.
    if (drawing.isNull())
        return drawing;
    QPainter painter(&drawing);
    // SourceIn keeps the alpha already drawn and replaces the colour, so transparent pixels stay
    // transparent and soft edges stay soft.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // The painter counts in logical units: at ratio 2, a 32-pixel-wide drawing is filled by a
    // rectangle 16 wide.
    painter.fillRect(QRectF(QPointF(0, 0), drawing.deviceIndependentSize()), color);
    return drawing;
}
}

QPixmap TintedSymbolCache::pixmap(const QString &name, const QColor &color, int pixelSize, qreal devicePixelRatio)
{
    const Key key { name, color.rgba(), pixelSize, devicePixelRatio };
    const auto found = m_drawings.constFind(key);
    if (found != m_drawings.constEnd())
        return *found;
    const QPixmap drawing = tinted(symbolIcon(name), color, pixelSize, devicePixelRatio);
    // Empty pixmaps are kept too, so a name without a symbol is looked up once per key.
    m_drawings.insert(key, drawing);
    return drawing;
}

QIcon TintedSymbolCache::icon(const QString &name, const QColor &color, int pixelSize, qreal devicePixelRatio)
{
    return QIcon(pixmap(name, color, pixelSize, devicePixelRatio));
}
