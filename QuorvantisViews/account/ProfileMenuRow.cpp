// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProfileMenuRow.h"

#include <QuorvantisViews/toolkit/ProductFocusRing.h>
#include <QuorvantisViews/toolkit/ProductPalette.h>
#include <QuorvantisViews/toolkit/TintedSymbolCache.h>

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace {
// Paints a menu row by hand in place of a style's button. setContent() is the one way in for the
// title and symbol: it feeds the base button's text and the accessible name, and keeps the plain
// title that sizeHint() measures and paintEvent() draws.
constexpr qreal ringRadius = 6;
}

ProfileMenuRow::ProfileMenuRow(const QString &title, const QString &symbol, TintedSymbolCache &symbols, QWidget *parent)
    : QAbstractButton(parent)
    , m_symbols(symbols)
{
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setContent(title, symbol);
}

void ProfileMenuRow::setContent(const QString &title, const QString &symbol)
{
    // The plain title is kept apart from the button's text: "Account & billing" is drawn from
    // here, while the base class gets "Account && billing".
    m_title = title;
    m_symbol = symbol;
    // Doubled, an ampersand is no mnemonic's marker, which would take Alt and the next key.
    setText(QString(title).replace(u'&', QStringLiteral("&&")));
    setAccessibleName(title);
    // Needed when only the symbol changes, since setText() with the same text does not repaint.
    update();
}

QSize ProfileMenuRow::sizeHint() const
{
    // The width is 8 + 16 + 8 + 8 = 40 px plus the title; the height is 32 px until the font is
    // taller than the 16 px symbol.
    const QFontMetrics metrics(font());
    return QSize(2 * padding + symbolSize + spacing + metrics.horizontalAdvance(m_title),
                 2 * padding + std::max(symbolSize, metrics.height()));
}

void ProfileMenuRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect content = rect().adjusted(padding, padding, -padding, -padding);
    const QColor color = isEnabled() ? palette().color(QPalette::WindowText)
                                     : palette().color(QPalette::Disabled, QPalette::WindowText);
    const QPixmap symbol = m_symbols.pixmap(m_symbol, color, symbolSize, devicePixelRatioF());
    QRectF target(QPointF(), symbol.deviceIndependentSize());
    // Symbols are centred in a column of fixed width, so titles line up at x = 8 + 16 + 8 = 32
    // whatever each pixmap's own width.
    target.moveCenter(QRectF(content.left(), content.top(), symbolSize, content.height()).center());
    painter.drawPixmap(target.topLeft(), symbol);

    const int textLeft = content.left() + symbolSize + spacing;
    // QRect::right() is one less than the true edge, hence the + 1: a 196 px row has content from
    // 8 to 187, which leaves 188 - 32 = 156 px for the title. A row too narrow for its symbol gets
    // 0 rather than a negative width.
    const QRect textRect(textLeft, content.top(), std::max(0, content.right() + 1 - textLeft), content.height());
    painter.setPen(color);
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                     fontMetrics().elidedText(m_title, Qt::ElideRight, textRect.width()));

    painter.setRenderHint(QPainter::Antialiasing);
    productFocusRing(painter, *this, QRectF(rect()), FocusRingShape::roundedRectangle(ringRadius), 0);
}
