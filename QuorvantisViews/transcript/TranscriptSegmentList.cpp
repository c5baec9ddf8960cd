// SPDX-License-Identifier: GPL-3.0-or-later
#include "TranscriptSegmentList.h"

#include "SegmentText.h"
#include "TranscriptSegmentRow.h"

#include <QuorvantisViews/controls/ProductPlainButton.h>
#include <QuorvantisViews/toolkit/ReadingOrder.h>

#include <QApplication>
#include <QFontMetricsF>
#include <QScrollArea>
#include <QScrollBar>

#include <cmath>


TranscriptSegmentList::TranscriptSegmentList(QScrollArea &view, QWidget *parent)
    : QWidget(parent)
    , m_view(view)
{
    connect(view.verticalScrollBar(), &QScrollBar::valueChanged, this, &TranscriptSegmentList::layoutVisible);
    view.viewport()->installEventFilter(this);
    m_reckoning.setSingleShot(true);
    m_reckoning.setInterval(0);
    connect(&m_reckoning, &QTimer::timeout, this, [this] {
        // A pass for a width that has changed since: the layout reckons afresh.
        if (m_reckonedWidth != width())
            return layoutVisible();
        // Chunks below the view move nothing in it: the list takes their heights with the last
        // pass, and is laid out and painted once for all the passes below the view, not for each.
        const qsizetype firstChanged = reckonNextChunks();
        if (firstChanged < visibleChunks().to || m_reckonedChunks == m_chunks.size()) {
            placeAll();
            layoutVisible();
        }
    });
}

void TranscriptSegmentList::setSegments(const QList<TranscriptSegment> &segments, bool showsTimestamps)
{
    if (segments == m_segments && showsTimestamps == m_showsTimestamps)
        return;
    clearRows();
    m_segments = segments;
    m_showsTimestamps = showsTimestamps;
    m_chunks.clear();
    for (qsizetype segment = 0; segment < m_segments.size(); ++segment) {
        for (const SegmentChunk &span : segmentChunks(m_segments[segment].text, longestChunk))
            m_chunks.append({segment, span});
    }
    m_reckonedWidth = -1;
    layoutVisible();
}

void TranscriptSegmentList::setPlaybackEnabled(bool enabled)
{
    m_playbackEnabled = enabled;
    for (TranscriptSegmentRow *row : std::as_const(m_rows)) {
        if (ProductPlainButton *timestamp = row->timestampButton())
            timestamp->setEnabled(enabled);
    }
}

QList<TranscriptSegmentRow *> TranscriptSegmentList::rows() const
{
    return m_rows.values();
}

bool TranscriptSegmentList::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view.viewport() && event->type() == QEvent::Resize)
        layoutVisible();
    return QWidget::eventFilter(watched, event);
}

void TranscriptSegmentList::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutVisible();
}

void TranscriptSegmentList::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    layoutVisible();
}

void TranscriptSegmentList::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    layoutVisible();
}

void TranscriptSegmentList::clearRows()
{
    const bool had = !m_rows.isEmpty();
    // Later: a key event that scrolled the list may still be on its way through the row.
    for (TranscriptSegmentRow *row : std::as_const(m_rows)) {
        row->hide();
        row->deleteLater();
    }
    m_rows.clear();
    if (had)
        Q_EMIT rowsChanged();
}

void TranscriptSegmentList::reckonHeights()
{
    m_reckonedWidth = width();
    m_heights.resize(m_chunks.size());
    for (qsizetype index = 0; index < m_chunks.size(); ++index)
        m_heights[index] = estimatedHeight(m_chunks[index]);
    // The rows there are know their own.
    for (auto row = m_rows.cbegin(); row != m_rows.cend(); ++row)
        m_heights[row.key()] = (*row)->heightForWidth(m_reckonedWidth);
    m_reckonedChunks = 0;
    // The first pass on the next turn: the rows in view need no reckoning, and the page they are
    // on is shown first.
    m_reckoning.start();
    placeAll();
}

qsizetype TranscriptSegmentList::reckonNextChunks()
{
    qsizetype firstChanged = m_chunks.size();
    qsizetype reckoned = 0;
    for (; m_reckonedChunks < m_chunks.size() && reckoned < reckonedPerPass; ++m_reckonedChunks) {
        const Chunk &chunk = m_chunks[m_reckonedChunks];
        if (m_rows.contains(int(m_reckonedChunks)))
            continue;
        const int height =
            TranscriptSegmentRow::heightForText(chunkText(chunk), m_showsTimestamps, m_reckonedWidth, font());
        if (height != std::exchange(m_heights[m_reckonedChunks], height))
            firstChanged = std::min(firstChanged, m_reckonedChunks);
        reckoned += chunk.span.length;
    }
    if (m_reckonedChunks < m_chunks.size())
        m_reckoning.start();
    return firstChanged;
}

int TranscriptSegmentList::estimatedHeight(const Chunk &chunk) const
{
    // As many lines as the text would fill at the font's average character width, each as tall as
    // the font's with the text's spacing; a row of its own text replaces this soon enough.
    const QFontMetricsF metrics(font());
    const qreal textWidth = std::max(1, m_reckonedWidth - TranscriptSegmentRow::widthBesideText(m_showsTimestamps));
    const qreal lines = std::max(1.0, std::ceil(qreal(chunk.span.length) * metrics.averageCharWidth() / textWidth));
    return int(std::ceil(lines * (metrics.height() + SegmentText::lineSpacing))) + 2 * SegmentText::ringRoom;
}

QString TranscriptSegmentList::chunkText(const Chunk &chunk) const
{
    return m_segments[chunk.segment].text.mid(chunk.span.from, chunk.span.length);
}

// The tops from the heights, and the list as tall as all of them.
void TranscriptSegmentList::placeAll()
{
    m_tops.resize(m_chunks.size() + 1);
    int top = 0;
    for (qsizetype index = 0; index < m_chunks.size(); ++index) {
        m_tops[index] = top;
        top += m_heights[index] + (index + 1 < m_chunks.size() ? rowSpacing : 0);
    }
    m_tops[m_chunks.size()] = top;
    setFixedHeight(top);
}

void TranscriptSegmentList::layoutVisible()
{
    m_layoutPass.run([this] { layoutVisibleOnce(); });
}

void TranscriptSegmentList::layoutVisibleOnce()
{
    // Not shown yet: its width is not known.
    if (!isVisible())
        return;
    if (m_reckonedWidth != width())
        reckonHeights();
    const VisibleRange visible = visibleChunks();

    const QWidget *focused = QApplication::focusWidget();
    bool changed = false;
    for (auto row = m_rows.begin(); row != m_rows.end();) {
        if (visible.contains(row.key()) || (focused && (*row)->isAncestorOf(focused))) {
            ++row;
            continue;
        }
        (*row)->hide();
        (*row)->deleteLater();
        row = m_rows.erase(row);
        changed = true;
    }
    bool moved = false;
    for (int index = visible.from; index < visible.to; ++index) {
        if (m_rows.contains(index))
            continue;
        TranscriptSegmentRow *row = rowAt(index);
        changed = true;
        // The row's own height holds from now on.
        const int height = row->heightForWidth(width());
        if (height != m_heights[index]) {
            m_heights[index] = height;
            moved = true;
        }
    }
    if (moved)
        placeAll();
    for (auto row = m_rows.begin(); row != m_rows.end(); ++row) {
        (*row)->setGeometry(0, m_tops[row.key()], width(), m_heights[row.key()]);
        (*row)->show();
    }
    if (changed) {
        keepReadingOrder(QList<QWidget *>(m_rows.cbegin(), m_rows.cend()));
        Q_EMIT rowsChanged();
    }
    // Rows that moved may have moved out of the view or brought others in.
    if (moved)
        layoutVisible();
}

VisibleRange TranscriptSegmentList::visibleChunks() const
{
    const int viewTop = mapFrom(m_view.viewport(), QPoint(0, 0)).y();
    return VisibleRange::of(m_tops, viewTop, viewTop + m_view.viewport()->height());
}

TranscriptSegmentRow *TranscriptSegmentList::rowAt(int index)
{
    const Chunk &chunk = m_chunks[index];
    TranscriptSegment shown = m_segments[chunk.segment];
    shown.text = chunkText(chunk);
    // The timestamp with the segment's first chunk; the others keep its column's room.
    const auto timestamp = !m_showsTimestamps        ? TranscriptSegmentRow::Timestamp::none
        : chunk.span.from == 0                       ? TranscriptSegmentRow::Timestamp::shown
                                                     : TranscriptSegmentRow::Timestamp::roomOnly;
    auto *row = new TranscriptSegmentRow(shown, timestamp, this);
    if (ProductPlainButton *button = row->timestampButton())
        button->setEnabled(m_playbackEnabled);
    connect(row, &TranscriptSegmentRow::playFrom, this, &TranscriptSegmentList::playFrom);
    m_rows.insert(index, row);
    return row;
}
