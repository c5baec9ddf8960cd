// SPDX-License-Identifier: GPL-3.0-or-later
#include "TranscriptSegmentRow.h"

#include "SegmentText.h"
#include "TranscriptPageRules.h"

#include <QuorvantisViews/controls/ProductPlainButton.h>
#include <QuorvantisViews/toolkit/ProductFocusRing.h>
#include <QuorvantisViews/toolkit/ProductFonts.h>
#include <QuorvantisViews/toolkit/ProductMetrics.h>

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>

namespace {
constexpr int transcriptSegmentRowSpacing = 24;
constexpr qreal transcriptSegmentRowRingRadius = 4;
}

TranscriptSegmentRow::TranscriptSegmentRow(const TranscriptSegment &segment, Timestamp timestamp, QWidget *parent)
    : QWidget(parent)
    , m_text(new SegmentText(segment.text))
{
    auto *row = new QHBoxLayout(this);
    // The text keeps room for its focus ring around it; the timestamp's lies in the same room above
    // it, and the space between the two is reckoned from the text's ring room.
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    if (timestamp != Timestamp::none) {
        // The title sits at the leading edge of a 44 px column, in from it by the ring's width.
        auto *column = new QWidget;
        column->setFixedWidth(timestampWidth);
        if (timestamp == Timestamp::shown) {
            const SegmentTimestampText title = segmentTimestampText(segment);
            m_timestamp = new ProductPlainButton(title.title);
            m_timestamp->setFont(monospacedDigitFont(productFont(ProductMetrics::metadata)));
            m_timestamp->setAccessibleName(title.accessibleName);
            m_timestamp->installEventFilter(this);
            connect(m_timestamp, &QAbstractButton::clicked, this, [this, start = segment.start] { Q_EMIT playFrom(start); });
            auto *inColumn = new QHBoxLayout(column);
            inColumn->setContentsMargins(ringOutset, SegmentText::ringRoom, 0, 0);
            inColumn->addWidget(m_timestamp, 0, Qt::AlignLeft | Qt::AlignTop);
        }
        row->addWidget(column, 0, Qt::AlignTop);
        row->addSpacing(transcriptSegmentRowSpacing - SegmentText::ringRoom);
    }
    // The rest of the width; its height follows that width, as the wrapping label's policy says.
    QSizePolicy policy = m_text->sizePolicy();
    policy.setHorizontalPolicy(QSizePolicy::Expanding);
    m_text->setSizePolicy(policy);
    row->addWidget(m_text, 1, Qt::AlignTop);
}

int TranscriptSegmentRow::widthBesideText(bool showsTimestamp)
{
    return (showsTimestamp ? timestampWidth + transcriptSegmentRowSpacing - SegmentText::ringRoom : 0)
        + 2 * SegmentText::ringRoom;
}

int TranscriptSegmentRow::heightForText(const QString &text, bool showsTimestamp, int width, const QFont &font)
{
    return SegmentText::heightForText(text, width - widthBesideText(showsTimestamp) + 2 * SegmentText::ringRoom, font);
}

bool TranscriptSegmentRow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_timestamp && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        update();
    return QWidget::eventFilter(watched, event);
}

void TranscriptSegmentRow::paintEvent(QPaintEvent *)
{
    if (!m_timestamp)
        return;
    QPainter painter(this);
    const QRect title(m_timestamp->mapTo(this, QPoint()), m_timestamp->size());
    productFocusRing(painter, *m_timestamp, title, FocusRingShape::roundedRectangle(transcriptSegmentRowRingRadius), ringOutset);
}
