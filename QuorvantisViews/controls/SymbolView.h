// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisViews/toolkit/ProductPalette.h>

#include <QWidget>

class TintedSymbolCache;

// A symbol of the symbol table painted in a semantic colour of the current appearance at a pixel
// size, centred in its frame. It only paints: it takes no clicks and no focus; its accessible name
// and tooltip are its owner's to set.
class SymbolView final : public QWidget {
    Q_OBJECT

public:
    SymbolView(const QString &name, SemanticColor color, int pixelSize, TintedSymbolCache &symbols,
               QWidget *parent = nullptr);

    const QString &name() const { return m_name; }
    SemanticColor color() const { return m_color; }
    // Paints the symbol `name` in `color` from now on.
    void setSymbol(const QString &name, SemanticColor color);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_name;
    SemanticColor m_color;
    int m_pixelSize;
    TintedSymbolCache &m_symbols;
};
