// SPDX-License-Identifier: GPL-3.0-or-later
#include "MicrophoneLabel.h"

#include <QuorvantisViews/toolkit/ProductPalette.h>
#include <QuorvantisViews/toolkit/TintedSymbolCache.h>

#include <QPainter>

#include <algorithm>

// Draws a symbol with a name beside it, fitted to the width the layout gives. setName() stores the
// text and asks for a new layout and paint, the size hints measure it in the current font, and
// paintEvent() cuts it to the width that is left.
MicrophoneLabel::MicrophoneLabel(TintedSymbolCache &symbols, QWidget *parent)
    : QWidget(parent)
    , m_symbols(symbols)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void MicrophoneLabel::setName(const QString &name)
{
    if (name == m_name)
        return;
    m_name = name;
    setAccessibleName(name);
    // The hint depends on the name's width, so the layout has to ask for it again.
    updateGeometry();
    update();
}

QSize MicrophoneLabel::sizeHint() const
{
    return { symbolSize + spacing + fontMetrics().horizontalAdvance(m_name), std::max(symbolSize, fontMetrics().height()) };
}

QSize MicrophoneLabel::minimumSizeHint() const
{
    // Leaves room for the symbol alone, so a narrow layout can squeeze the name out entirely.
    return { symbolSize, sizeHint().height() };
}

void MicrophoneLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QColor color = semanticColor(SemanticColor::primary, *this);
    const QPixmap symbol = m_symbols.pixmap(QStringLiteral("mic"), color, symbolSize, devicePixelRatioF());
    QRectF target(QPointF(), symbol.deviceIndependentSize());
    target.moveCenter(QPointF(symbolSize / 2.0, height() / 2.0));
    painter.drawPixmap(target.topLeft(), symbol);
    const QRect text = rect().adjusted(symbolSize + spacing, 0, 0, 0);
    painter.setPen(color);
    // At a width of 100 px the name gets 100 - 13 - 5 = 82 px.
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, fontMetrics().elidedText(m_name, Qt::ElideRight, text.width()));
}
