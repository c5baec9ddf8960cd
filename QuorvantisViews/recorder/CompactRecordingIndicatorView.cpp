// SPDX-License-Identifier: GPL-3.0-or-later
#include "CompactRecordingIndicatorView.h"

#include <QuorvantisViews/toolkit/ProductPalette.h>
#include <QuorvantisViews/toolkit/TintedSymbolCache.h>

#include <QPainter>

namespace {
// Draws the recorder's small state mark. lookOf turns an indicator into a symbol, a colour and an
// accessible name; setIndicator stores the state and asks for a repaint, and paintEvent works out
// the look again from the stored state. An empty symbol selects the dot.
struct IndicatorLook {
    // Empty: a dot.
    QString symbol;
    SemanticColor color;
    QString name;
};

IndicatorLook lookOf(CompactRecordingIndicator indicator)
{
    switch (indicator) {
    case CompactRecordingIndicator::confirmed:
        return { QStringLiteral("checkmark"), SemanticColor::green, QStringLiteral("Pasted") };
    case CompactRecordingIndicator::progress:
        return { QStringLiteral("hourglass"), SemanticColor::secondary, QStringLiteral("In progress") };
    case CompactRecordingIndicator::idle:
        return { {}, SemanticColor::secondary, {} };
    case CompactRecordingIndicator::recording:
        return { {}, SemanticColor::red, {} };
    // Both states share the orange dot, so the mark alone does not tell them apart.
    case CompactRecordingIndicator::paused:
    case CompactRecordingIndicator::failed:
        return { {}, SemanticColor::orange, {} };
    }
    return { {}, SemanticColor::secondary, {} };
}
}

CompactRecordingIndicatorView::CompactRecordingIndicatorView(TintedSymbolCache &symbols, QWidget *parent)
    : QWidget(parent)
    , m_symbols(symbols)
{
    setFixedSize(side, side);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void CompactRecordingIndicatorView::setIndicator(CompactRecordingIndicator indicator)
{
    m_indicator = indicator;
    // The name is empty for a dot, which also clears a "Pasted" or "In progress" left by the
    // previous state.
    setAccessibleName(lookOf(indicator).name);
    update();
}

void CompactRecordingIndicatorView::paintEvent(QPaintEvent *)
{
    const IndicatorLook look = lookOf(m_indicator);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = semanticColor(look.color, *this);
    if (look.symbol.isEmpty()) {
        QRectF dot(0, 0, dotDiameter, dotDiameter);
        // An 8 px dot in the 11 px square leaves 1.5 px on each side, hence the floating-point
        // rectangle.
        dot.moveCenter(QRectF(rect()).center());
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(dot);
        return;
    }
    const QPixmap symbol = m_symbols.pixmap(look.symbol, color, side, devicePixelRatioF());
    // On a scaled screen the pixmap can hold more physical pixels than it covers, so it is centred
    // by its device-independent size.
    QRectF target(QPointF(), symbol.deviceIndependentSize());
    target.moveCenter(QRectF(rect()).center());
    painter.drawPixmap(target.topLeft(), symbol);
}
