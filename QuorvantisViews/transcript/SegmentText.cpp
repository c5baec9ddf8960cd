// SPDX-License-Identifier: GPL-3.0-or-later
#include "SegmentText.h"

#include <QuorvantisViews/toolkit/LabelTextAccessible.h>
#include <QuorvantisViews/toolkit/ProductFocusRing.h>

#include <QEvent>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>

#include <cmath>

#include <mutex>

namespace {
constexpr qreal segmentTextRingRadius = 6;

// `text` with every run of spaces, tabs and line breaks made one space, and none before the first
// word.
QString shownText(const QString &text)
{
    QString shown;
    shown.reserve(text.size());
    bool inWhiteSpace = true;
    for (const QChar character : text) {
        const bool whiteSpace = character == u' ' || character == u'\t' || character == u'\n' || character == u'\r'
            || character == u'\f';
        if (!whiteSpace)
            shown.append(character);
        else if (!inWhiteSpace)
            shown.append(u' ');
        inWhiteSpace = whiteSpace;
    }
    return shown;
}

QAccessibleInterface *segmentTextFactory(const QString &, QObject *object)
{
    if (auto *label = qobject_cast<SegmentText *>(object))
        return new LabelTextAccessible(label, [label] { return label->plainText(); });
    return nullptr;
}
}

SegmentText::SegmentText(const QString &text, QWidget *parent)
    : QLabel(parent)
    , m_plainText(shownText(text))
    , m_layout(m_plainText)
{
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(&segmentTextFactory); });
    // Qt's rich text is the label's only way to space lines: the distance below every line. Its
    // white space is kept as it is, so that the label lays out the text heightForText reckons.
    setTextFormat(Qt::RichText);
    setText(QStringLiteral("<p style=\"margin:0; white-space:pre-wrap; line-height:%1px; "
                           "-qt-line-height-type:line-distance\">%2</p>")
                .arg(lineSpacing)
                .arg(m_plainText.toHtmlEscaped()));
    setAccessibleName(m_plainText);
    setWordWrap(true);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFocusPolicy(Qt::StrongFocus);
    setContentsMargins(ringRoom, ringRoom, ringRoom, ringRoom);
}

int SegmentText::heightForText(const QString &text, int width, const QFont &font)
{
    QTextLayout layout(shownText(text), font);
    return layOut(layout, width);
}

int SegmentText::layOut(QTextLayout &layout, int width)
{
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    // A paragraph runs the way its first letter reads, from that side.
    const Qt::LayoutDirection direction = layout.text().isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
    option.setTextDirection(direction);
    option.setAlignment(QStyle::visualAlignment(direction, Qt::AlignLeft));
    layout.setTextOption(option);
    const int textWidth = std::max(width - 2 * ringRoom, 1);
    qreal top = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(textWidth);
        line.setPosition(QPointF(0, top));
        top += line.height() + lineSpacing;
    }
    layout.endLayout();
    return int(std::ceil(top)) + 2 * ringRoom;
}

const QTextLayout &SegmentText::laidOut(int width) const
{
    if (width != m_laidOutWidth) {
        m_layout.setFont(font());
        // The shaped glyphs are kept for painting.
        m_layout.setCacheEnabled(true);
        m_laidOutHeight = layOut(m_layout, width);
        m_laidOutWidth = width;
    }
    return m_layout;
}

int SegmentText::heightForWidth(int width) const
{
    laidOut(width);
    return m_laidOutHeight;
}

QSize SegmentText::minimumSizeHint() const
{
    return lineSize(1);
}

QSize SegmentText::sizeHint() const
{
    // The width QLabel prefers for wrapped text; the height follows the width given.
    return lineSize(80);
}

QSize SegmentText::lineSize(int characters) const
{
    const QFontMetrics metrics = fontMetrics();
    const QMargins margins = contentsMargins();
    return {metrics.averageCharWidth() * characters + margins.left() + margins.right(),
            metrics.lineSpacing() + margins.top() + margins.bottom()};
}

void SegmentText::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        m_laidOutWidth = -1;
    QLabel::changeEvent(event);
}

void SegmentText::paintEvent(QPaintEvent *event)
{
    // Once a person has used the text (its focus, a selection, a screen reader's selection),
    // QLabel's own document paints it, with the caret and the selection. Until then the lines
    // laid out here are drawn, in the same places: QLabel would lay the whole text out four times
    // more before its first paint.
    m_documentShown = m_documentShown || hasFocus() || hasSelectedText();
    if (m_documentShown) {
        QLabel::paintEvent(event);
    } else {
        QPainter text(this);
        text.setPen(palette().color(foregroundRole()));
        text.setClipRect(contentsRect());
        laidOut(width()).draw(&text, contentsRect().topLeft());
    }
    QPainter painter(this);
    productFocusRing(painter, *this, rect(), FocusRingShape::roundedRectangle(segmentTextRingRadius), 0);
}
