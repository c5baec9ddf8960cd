// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordingOpenButton.h"

#include <QuorvantisProduct/session/DurationText.h>
#include <QuorvantisViews/toolkit/ProductFonts.h>
#include <QuorvantisViews/toolkit/ProductMetrics.h>
#include <QuorvantisViews/toolkit/ProductPalette.h>
#include <QuorvantisViews/toolkit/TintedSymbolCache.h>

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace {
// Draws a library row's button by hand: a symbol, a title above a one-line preview, and a duration
// at the right edge. setItem() prepares the strings and asks for a repaint, and paintEvent() lays
// them out from the current width. Height comes from the fonts alone, so rows match whatever their
// text. Size hints and painting share these constants and must change together.
constexpr int recordingOpenButtonSymbolColumn = 32;
constexpr int recordingOpenButtonSymbolSize = 23;
constexpr int symbolSpacing = 16;
constexpr int lineSpacing = 7;
constexpr int shortestSpacer = 5;
constexpr int previewLength = 400;

QFont titleFont()
{
    return productFont(ProductMetrics::body, QFont::Medium);
}

QFont detailFont()
{
    return productFont(ProductMetrics::metadata);
}
}

RecordingOpenButton::RecordingOpenButton(const RecordingItem &item, TintedSymbolCache &symbols, QWidget *parent)
    : QAbstractButton(parent)
    , m_symbols(symbols)
{
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setItem(item);
}

void RecordingOpenButton::setItem(const RecordingItem &item)
{
    // Cutting before simplified() bounds the work for long transcripts. Line breaks collapse to
    // single spaces, so the preview fits one line.
    m_title = item.title;
    // Only the start shows on the preview's one line.
    m_preview = item.text().left(previewLength).simplified();
    if (m_preview.isEmpty())
        m_preview = QStringLiteral("No transcript");
    m_duration = durationText(item.duration);
    setAccessibleName(QStringLiteral("Open %1, %2").arg(item.title, m_duration));
    update();
}

int RecordingOpenButton::labelHeight()
{
    // Two text lines with their gap, but no less than the symbol's 23 pixels, so small fonts
    // cannot clip it.
    const int text = QFontMetrics(titleFont()).height() + lineSpacing + QFontMetrics(detailFont()).height();
    return std::max(text, recordingOpenButtonSymbolSize);
}

int RecordingOpenButton::naturalHeight()
{
    return labelHeight() + 2 * verticalPadding;
}

QRect RecordingOpenButton::labelRect() const
{
    return QRect(0, verticalPadding, width(), labelHeight());
}

QSize RecordingOpenButton::sizeHint() const
{
    // Measured with the same fixed-width digits as in painting. A 40-pixel duration gives 32 + 16
    // + 5 + 40 = 93, which leaves the title no room of its own.
    const int durationWidth = QFontMetrics(monospacedDigitFont(detailFont())).horizontalAdvance(m_duration);
    return QSize(recordingOpenButtonSymbolColumn + symbolSpacing + shortestSpacer + durationWidth, naturalHeight());
}

QSize RecordingOpenButton::minimumSizeHint() const
{
    // A layout may squeeze the button to the symbol column, but not below its full height.
    return QSize(recordingOpenButtonSymbolColumn, sizeHint().height());
}

void RecordingOpenButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect label = labelRect();
    const QColor primary = palette().color(QPalette::WindowText);
    const QColor secondary = semanticColor(SemanticColor::secondary, *this);

    const QPixmap symbol = m_symbols.pixmap(QStringLiteral("waveform"), primary, recordingOpenButtonSymbolSize, devicePixelRatioF());
    QRectF symbolTarget(QPointF(), symbol.deviceIndependentSize());
    // Centres the symbol in its column by its logical size, as the pixmap may hold more pixels on
    // a scaled display.
    symbolTarget.moveCenter(QRectF(label.left(), label.top(), recordingOpenButtonSymbolColumn, label.height()).center());
    painter.drawPixmap(symbolTarget.topLeft(), symbol);

    const QFont durationFont = monospacedDigitFont(detailFont());
    const int durationWidth = QFontMetrics(durationFont).horizontalAdvance(m_duration);
    // QRect::right() is one less than left plus width, hence the 1. With a width of 400 and a
    // duration of 40, the rectangle starts at 360.
    const QRect durationRect(label.right() + 1 - durationWidth, label.top(), durationWidth, label.height());
    painter.setFont(durationFont);
    painter.setPen(secondary);
    painter.drawText(durationRect, Qt::AlignRight | Qt::AlignVCenter, m_duration);

    const int textLeft = label.left() + recordingOpenButtonSymbolColumn + symbolSpacing;
    // Continuing that example, text starts at 48 and gets 360 - 5 - 48 = 307 pixels. In a narrow
    // button the difference turns negative and is held at 0.
    const int textWidth = std::max(0, durationRect.left() - shortestSpacer - textLeft);
    const QFontMetrics titleMetrics(titleFont());
    const QFontMetrics detailMetrics(detailFont());
    // The offset is zero unless the symbol is taller than the text, in which case the two lines
    // are centred beside it.
    const int textTop = label.top() + (label.height() - (titleMetrics.height() + lineSpacing + detailMetrics.height())) / 2;
    painter.setFont(titleFont());
    painter.setPen(primary);
    painter.drawText(QRect(textLeft, textTop, textWidth, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     titleMetrics.elidedText(m_title, Qt::ElideRight, textWidth));
    painter.setFont(detailFont());
    painter.setPen(secondary);
    painter.drawText(QRect(textLeft, textTop + titleMetrics.height() + lineSpacing, textWidth, detailMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, detailMetrics.elidedText(m_preview, Qt::ElideRight, textWidth));
}
