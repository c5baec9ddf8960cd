// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProductToolbarSymbol.h"

#include "ProductPalette.h"
#include "TintedSymbolCache.h"

#include <QWidget>

// Draws nothing itself: the shared cache keeps the drawing, so requests with equal name, colour
// and pixel ratio get the same one.
QPixmap ProductToolbarSymbol::image(const QString &name, const QWidget &widget, TintedSymbolCache &symbols)
{
    return symbols.pixmap(name, semanticColor(SemanticColor::secondary, widget), pixelSize, widget.devicePixelRatioF());
}
