// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ProductPalette.h"
#include "ViewContext.h"

#include <QColor>
#include <QObject>

class QWidget;

// The window surfaces of the design's materials, painted beneath a widget's own painting. X11 has
// no portable blur behind a window, so every material is an opaque colour per appearance; a window
// that is not in front keeps it (the palette's Inactive group gives the inactive look of the
// controls). With Reduce Transparency, from the desktop or the material preview, every material is
// the window background colour and the sidebar gets no white overlay.
//
// It is not a widget of its own: it paints in its owner's paint events, before the owner paints,
// so it takes no clicks and adds nothing to the accessibility tree. It lives as the owner's child
// and repaints the owner when the desktop settings change.
class ProductMaterialBackground final : public QObject {
    Q_OBJECT

public:
    enum class Material { contentBackground, sidebar, popover, regular };

    ProductMaterialBackground(Material material, const ViewContext &context, QWidget &owner);

    // The material's colour without Reduce Transparency, and the white overlay's opacity over it.
    static QColor color(Material material, ColorScheme scheme);
    static qreal whiteOverlayOpacity(Material material, ColorScheme scheme);
    // The colour `owner` shows the material in (the window background with Reduce Transparency),
    // for a view that paints the material in a shape of its own; the white overlay is left out.
    static QColor surfaceColor(Material material, const ViewContext &context, const QWidget &owner);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void paint(QWidget &owner) const;

    Material m_material;
    ViewContext m_context;
};
