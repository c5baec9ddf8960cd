// SPDX-License-Identifier: GPL-3.0-or-later
#include "SidebarRowButton.h"

#include "SidebarRowAccessible.h"

#include <QuorvantisViews/toolkit/ProductFocusRing.h>
#include <QuorvantisViews/toolkit/ProductMetrics.h>
#include <QuorvantisViews/toolkit/ProductPalette.h>
#include <QuorvantisViews/toolkit/TintedSymbolCache.h>

#include <QAccessible>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {
// Measures and paints one sidebar row from its Style, which the three factory functions fill in
// for the kinds of row. setTitle() and setSelected() change the state, schedule a repaint and keep
// assistive technologies informed. sizeHint() and paintEvent() both work from the same paddings,
// symbol column and spacing, so a change to one has to be matched in the other.
constexpr int sidebarRowButtonSymbolSize = ProductMetrics::body + 2;
}

SidebarRowButton::Style SidebarRowButton::navigation(const QString &symbol)
{
    return Style { .symbol = symbol };
}

SidebarRowButton::Style SidebarRowButton::recent()
{
    // Fields not named keep their defaults: no symbol, 12 px padding across.
    return Style { .verticalPadding = 9, .selectedOpacity = 0.055, .exposesSelection = false };
}

SidebarRowButton::Style SidebarRowButton::plain(const QString &symbol)
{
    return Style { .symbol = symbol, .horizontalPadding = 0, .verticalPadding = 0, .exposesSelection = false };
}

SidebarRowButton::SidebarRowButton(const QString &title, Style style, TintedSymbolCache &symbols, QWidget *parent)
    : QAbstractButton(parent)
    , m_style(std::move(style))
    , m_symbols(symbols)
{
    // Has to precede setTitle(), whose name change sends an accessibility event that can make the
    // row's interface.
    if (m_style.exposesSelection)
        exposeSidebarRowSelection(*this);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setTitle(title);
}

void SidebarRowButton::setTitle(const QString &title)
{
    // Compared before setText(), while text() is still the old title: a name "A" on title "A"
    // follows to "B", but "Open A" stays. On the first call both are empty, so the name takes the
    // title.
    if (accessibleName() == text())
        setAccessibleName(title);
    setText(title);
    updateGeometry();
    update();
}

void SidebarRowButton::setSelected(bool selected)
{
    // Owners call this on each refresh; without the check, each call would announce a selection
    // change.
    if (selected == m_selected)
        return;
    m_selected = selected;
    update();
    if (m_style.exposesSelection) {
        // The flag says which state changed, not its new value. Listeners read that from the
        // interface, so m_selected is set beforehand.
        QAccessible::State changed;
        changed.selected = true;
        QAccessibleStateChangeEvent event(this, changed);
        QAccessible::updateAccessibility(&event);
    }
}

QSize SidebarRowButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int symbolWidth = m_style.symbol.isEmpty() ? 0 : symbolColumn + spacing;
    // The text's exact width, rounded up, so that a row as wide as its hint shows its title whole.
    const int textWidth = int(std::ceil(QFontMetricsF(font()).horizontalAdvance(text())));
    // A navigation row whose title measures 60.2 px gets 2 * 12 + (18 + 10) + 61 = 113 px.
    return QSize(2 * m_style.horizontalPadding + symbolWidth + textWidth,
                 2 * m_style.verticalPadding + std::max(metrics.height(), m_style.symbol.isEmpty() ? 0 : sidebarRowButtonSymbolSize));
}

QSize SidebarRowButton::minimumSizeHint() const
{
    // Leaves out symbol and title, so that a narrow sidebar can squeeze the row and elide the
    // title; the height stays that of the hint.
    return QSize(2 * m_style.horizontalPadding, sizeHint().height());
}

void SidebarRowButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    const QColor primary = palette().color(QPalette::WindowText);
    if (m_selected) {
        QPainterPath shape;
        shape.addRoundedRect(bounds, cornerRadius, cornerRadius);
        painter.fillPath(shape, atOpacity(semanticColor(SemanticColor::primary, *this), m_style.selectedOpacity));
    }

    const QRect content = rect().adjusted(m_style.horizontalPadding, m_style.verticalPadding, -m_style.horizontalPadding,
                                          -m_style.verticalPadding);
    int textLeft = content.left();
    if (!m_style.symbol.isEmpty()) {
        const QPixmap symbol = m_symbols.pixmap(m_style.symbol, primary, sidebarRowButtonSymbolSize, devicePixelRatioF());
        QRectF target(QPointF(), symbol.deviceIndependentSize());
        // Centred in the fixed column, so symbols of different widths line up and titles start at
        // the same x.
        target.moveCenter(QRectF(content.left(), content.top(), symbolColumn, content.height()).center());
        painter.drawPixmap(target.topLeft(), symbol);
        textLeft += symbolColumn + spacing;
    }
    // QRect::right() is one less than the true edge, hence the + 1. In a navigation row 200 px
    // wide, content.right() is 187 and textLeft 40, giving 148 px, up to x = 188. A row too narrow
    // for its symbol gets width 0, not a negative one.
    const QRect textRect(textLeft, content.top(), std::max(0, content.right() + 1 - textLeft), content.height());
    painter.setPen(primary);
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                     fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width()));

    productFocusRing(painter, *this, bounds, FocusRingShape::roundedRectangle(cornerRadius), 0);
}
