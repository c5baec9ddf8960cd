// SPDX-License-Identifier: GPL-3.0-or-later
#include "SegmentText.h"

#include <QuorvantisViews/toolkit/LabelTextAccessible.h>
#include <QuorvantisViews/toolkit/ProductFocusRing.h>

#include <QPainter>

#include <mutex>

namespace {
constexpr qreal segmentTextRingRadius = 6;

QAccessibleInterface *segmentTextFactory(const QString &, QObject *object)
{
    if (auto *label = qobject_cast<SegmentText *>(object))
        return new LabelTextAccessible(label, [label] { return label->plainText(); });
    return nullptr;
}
}

SegmentText::SegmentText(const QString &text, QWidget *parent)
    : QLabel(parent)
    , m_plainText(text)
{
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(&segmentTextFactory); });
    // Qt's rich text is the label's only way to space lines: the distance below every line.
    setTextFormat(Qt::RichText);
    setText(QStringLiteral("<p style=\"margin:0; line-height:%1px; -qt-line-height-type:line-distance\">%2</p>")
                .arg(lineSpacing)
                .arg(text.toHtmlEscaped()));
    setAccessibleName(text);
    setWordWrap(true);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFocusPolicy(Qt::StrongFocus);
    setContentsMargins(ringRoom, ringRoom, ringRoom, ringRoom);
}

void SegmentText::paintEvent(QPaintEvent *event)
{
    QLabel::paintEvent(event);
    QPainter painter(this);
    productFocusRing(painter, *this, rect(), FocusRingShape::roundedRectangle(segmentTextRingRadius), 0);
}
