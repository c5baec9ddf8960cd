// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProductMaterialBackground.h"

#include <QuorvantisPlatform/desktop/DesktopSettings.h>

#include <QEvent>
#include <QPainter>
#include <QWidget>

// Paints a material behind a widget's own drawing by filtering the widget's events. At each paint
// event of the owner, eventFilter has paint fill the whole rectangle, then lets the event go on so
// that the owner draws on top. The colour is worked out anew each time from the owner's palette
// and the Reduce Transparency setting; nothing is cached, so a repaint is enough to show a change
// in either.
ProductMaterialBackground::ProductMaterialBackground(Material material, const ViewContext &context, QWidget &owner)
    : QObject(&owner)
    , m_material(material)
    , m_context(context)
{
    owner.installEventFilter(this);
    connect(m_context.desktopSettings, &DesktopSettings::changed, &owner, qOverload<>(&QWidget::update));
    owner.update();
}

QColor ProductMaterialBackground::color(Material material, ColorScheme scheme)
{
    const bool dark = scheme == ColorScheme::dark;
    switch (material) {
    case Material::contentBackground:
        return dark ? QColor(0x24, 0x24, 0x24) : QColor(0xfa, 0xfa, 0xfa);
    case Material::sidebar:
        return dark ? QColor(0x33, 0x33, 0x35) : QColor(0xd8, 0xd8, 0xdc);
    case Material::popover:
        return dark ? QColor(0x38, 0x38, 0x38) : QColor(0xf5, 0xf5, 0xf5);
    case Material::regular:
        return dark ? QColor(0x30, 0x30, 0x30) : QColor(0xe6, 0xe6, 0xe6);
    }
    // Reached only with a value outside the enum; the result is an invalid colour.
    return {};
}

qreal ProductMaterialBackground::whiteOverlayOpacity(Material material, ColorScheme scheme)
{
    // White at 0.65 over the light sidebar's 0xd8, 0xd8, 0xdc comes out at about 0xf1, 0xf1, 0xf3,
    // so color() alone is darker than what the owner shows.
    return material == Material::sidebar && scheme == ColorScheme::light ? 0.65 : 0.0;
}

QColor ProductMaterialBackground::surfaceColor(Material material, const ViewContext &context, const QWidget &owner)
{
    if (context.reducesTransparency())
        return owner.palette().color(QPalette::Window);
    return color(material, colorSchemeOf(owner.palette()));
}

bool ProductMaterialBackground::eventFilter(QObject *watched, QEvent *event)
{
    // A painter may be opened on the owner here because the filter runs while its paint event is
    // being delivered.
    if (event->type() == QEvent::Paint && watched == parent())
        paint(*static_cast<QWidget *>(watched));
    // Returning true would stop the event, and the owner would never paint its own content.
    return false;
}

void ProductMaterialBackground::paint(QWidget &owner) const
{
    QPainter painter(&owner);
    painter.fillRect(owner.rect(), surfaceColor(m_material, m_context, owner));
    // surfaceColor has already given the plain window colour, which must stay without the white
    // overlay.
    if (m_context.reducesTransparency())
        return;
    const ColorScheme scheme = colorSchemeOf(owner.palette());
    const qreal overlay = whiteOverlayOpacity(m_material, scheme);
    if (overlay > 0)
        painter.fillRect(owner.rect(), atOpacity(Qt::white, overlay));
}
