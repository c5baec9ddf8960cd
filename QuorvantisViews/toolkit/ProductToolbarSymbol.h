// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPixmap>
#include <QString>

class QWidget;
class TintedSymbolCache;

// The symbols of the toolbar's buttons, the per-recording menu button and the sidebar button.
namespace ProductToolbarSymbol {
inline constexpr int pixelSize = 16;

// The symbol `name` at 16 px in the secondary colour of `widget`'s appearance, drawn for its
// device pixel ratio. It keeps that colour wherever it is drawn: a button's text colour does not
// recolour it. The names are fixed ("doc.on.clipboard", "square.and.arrow.up", "pip.enter",
// "ellipsis.circle", "sidebar.left"); an unknown one is a programming error (an empty pixmap).
QPixmap image(const QString &name, const QWidget &widget, TintedSymbolCache &symbols);
}
