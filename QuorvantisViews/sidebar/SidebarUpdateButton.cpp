// SPDX-License-Identifier: GPL-3.0-or-later
#include "SidebarUpdateButton.h"

#include <QuorvantisProduct/update/ProductUpdaterCoordinator.h>
#include <QuorvantisViews/toolkit/ProductFocusRing.h>
#include <QuorvantisViews/toolkit/ProductFonts.h>
#include <QuorvantisViews/toolkit/ProductMetrics.h>
#include <QuorvantisViews/toolkit/ProductPalette.h>
#include <QuorvantisViews/toolkit/TintedSymbolCache.h>

#include <QEnterEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {
// Offers an available update as a small capsule and asks the updater to check when clicked.
// setUpdater() chooses the coordinator to follow, and its changed signal runs present(), which
// sets visibility and enabled state. Hovering is separate: enter and leave events go through
// setHovered(), which switches the capsule between a circle with an arrow and a wider shape with
// the label. Layout and painting both take the width from capsuleWidth().
constexpr int sidebarUpdateButtonSymbolSize = ProductMetrics::body;
constexpr qreal ringOutset = 2;
constexpr qreal disabledOpacity = 0.45;

QFont labelFont()
{
    return productFont(ProductMetrics::body);
}
}

SidebarUpdateButton::SidebarUpdateButton(TintedSymbolCache &symbols, QWidget *parent)
    : QAbstractButton(parent)
    , m_symbols(symbols)
{
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setText(QStringLiteral("Update"));
    setAccessibleName(QStringLiteral("Update Quorvantis"));
    setToolTip(QStringLiteral("An update is available"));
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_updater)
            m_updater->checkForUpdates();
    });
    // No updater is set yet, so the button starts hidden and disabled.
    present();
}

void SidebarUpdateButton::setUpdater(ProductUpdaterCoordinator *updater)
{
    // Setting the same updater again must not connect its signal a second time.
    if (updater == m_updater.data())
        return;
    // Cuts the old updater off first; its signal would otherwise go on calling present(). A null
    // updater leaves no connection, and present() then hides the button.
    disconnect(m_changes);
    m_updater = updater;
    if (updater)
        m_changes = connect(updater, &ProductUpdaterCoordinator::changed, this, &SidebarUpdateButton::present);
    present();
}

void SidebarUpdateButton::present()
{
    // Two separate conditions: while an update is available but canCheck() is false, the button
    // stays in view, dimmed and not clickable.
    setVisible(m_updater && m_updater->hasAvailableUpdate());
    setEnabled(m_updater && m_updater->canCheck());
}

void SidebarUpdateButton::setHovered(bool hovered)
{
    if (hovered == m_hovered)
        return;
    m_hovered = hovered;
    // The hint's width can depend on the hover state, so the layout has to ask for it again.
    updateGeometry();
    update();
}

void SidebarUpdateButton::enterEvent(QEnterEvent *event)
{
    QAbstractButton::enterEvent(event);
    setHovered(true);
}

void SidebarUpdateButton::leaveEvent(QEvent *event)
{
    QAbstractButton::leaveEvent(event);
    setHovered(false);
}

int SidebarUpdateButton::capsuleWidth() const
{
    // Measured in labelFont(), the font paintEvent() draws with, not the widget's own, so that the
    // label fits its padding.
    if (m_hovered)
        return QFontMetrics(labelFont()).horizontalAdvance(text()) + 2 * textPadding;
    // As wide as it is high: with corners of half the height, the capsule becomes a circle.
    return capsuleHeight;
}

QRectF SidebarUpdateButton::capsule() const
{
    QRectF capsule(0, 0, capsuleWidth(), capsuleHeight);
    // The widget can be larger than the capsule, since sizeHint() is at least frameSize both ways;
    // the shape stays in the middle.
    capsule.moveCenter(QRectF(rect()).center());
    return capsule;
}

QSize SidebarUpdateButton::sizeHint() const
{
    return QSize(std::max(frameSize, capsuleWidth()), frameSize);
}

QSize SidebarUpdateButton::minimumSizeHint() const
{
    // The same as the hint, so the layout is not invited to squeeze the label.
    return sizeHint();
}

void SidebarUpdateButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(disabledOpacity);
    const QRectF shape = capsule();
    QPainterPath path;
    // Dividing by 2.0 keeps the half pixel for an odd height.
    path.addRoundedRect(shape, capsuleHeight / 2.0, capsuleHeight / 2.0);
    painter.fillPath(path, semanticColor(SemanticColor::accent, *this));
    if (m_hovered) {
        painter.setFont(labelFont());
        painter.setPen(Qt::white);
        painter.drawText(shape, Qt::AlignCenter, text());
    } else {
        const QPixmap symbol = m_symbols.pixmap(QStringLiteral("arrow.down"), Qt::white, sidebarUpdateButtonSymbolSize, devicePixelRatioF());
        QRectF target(QPointF(), symbol.deviceIndependentSize());
        target.moveCenter(shape.center());
        painter.drawPixmap(target.topLeft(), symbol);
    }
    // Undoes the dimming of a disabled button, so that it does not carry over to the focus ring.
    painter.setOpacity(1);
    productFocusRing(painter, *this, shape, FocusRingShape::roundedRectangle(capsuleHeight / 2.0), ringOutset);
}
