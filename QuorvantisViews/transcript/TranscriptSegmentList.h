// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisProduct/model/RecordingItem.h>
#include <QuorvantisViews/toolkit/RepeatedPass.h>
#include <QuorvantisViews/toolkit/VisibleRange.h>
#include <QuorvantisViews/transcript/SegmentChunks.h>

#include <QList>
#include <QTimer>
#include <QWidget>

class QScrollArea;
class TranscriptSegmentRow;

// A transcript's timed segments in the transcript page's scrolling column, 18 px between them, each
// shown in chunks of about `longestChunk` characters (segmentChunks), one row each, the first with
// the segment's timestamp. It is as tall as all of them at its width, but rows
// (TranscriptSegmentRow) exist only for the chunks in the viewport and one beyond it on each side
// (so that Tab reaches the next one and scrolls it in), and for the row holding the keyboard focus:
// an hour of dictation, or one segment of a megabyte, opens at once, and what the session announces
// while it plays does not reach the segments. A chunk's height is reckoned from its text's lines
// (TranscriptSegmentRow::heightForText), `reckonedPerPass` characters at a time from the top, one
// pass per turn of the event loop, and estimated from its length until then; once its row exists
// the row's own height holds, and the chunks below it move if the two differ. Heights reckoned
// below the view are placed with the last pass.
class TranscriptSegmentList final : public QWidget {
    Q_OBJECT

public:
    // 24 px from one text to the next, less the focus ring's room around each.
    static constexpr int rowSpacing = 18;
    static constexpr qsizetype longestChunk = 2000;
    static constexpr qsizetype reckonedPerPass = 4096;

    explicit TranscriptSegmentList(QScrollArea &view, QWidget *parent = nullptr);

    // Shows `segments`, with their timestamps or not; the same ones again change nothing.
    void setSegments(const QList<TranscriptSegment> &segments, bool showsTimestamps);
    // Whether the timestamps may start playback.
    void setPlaybackEnabled(bool enabled);

    qsizetype count() const { return m_segments.size(); }
    // The rows alive, in the order of the transcript.
    QList<TranscriptSegmentRow *> rows() const;

Q_SIGNALS:
    // A timestamp was pressed: play from `start` seconds.
    void playFrom(double start);
    // Rows were made or dropped: the Tab order is to be set again.
    void rowsChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // A row's worth of a segment's text.
    struct Chunk {
        qsizetype segment;
        SegmentChunk span;
    };

    void clearRows();
    // The height of every chunk at the current width, estimated afresh, and the first pass of
    // their reckoning.
    void reckonHeights();
    // Reckons the next chunks' heights, about `reckonedPerPass` characters, and asks for the next
    // pass while some are left; the first chunk whose height changed, or count() if none did.
    qsizetype reckonNextChunks();
    int estimatedHeight(const Chunk &chunk) const;
    QString chunkText(const Chunk &chunk) const;
    void placeAll();
    void layoutVisible();
    // The chunks the view shows, by their tops as last placed.
    VisibleRange visibleChunks() const;
    void layoutVisibleOnce();
    TranscriptSegmentRow *rowAt(int index);

    QScrollArea &m_view;
    QList<TranscriptSegment> m_segments;
    QList<Chunk> m_chunks;
    // The chunks before this one have their heights reckoned at m_reckonedWidth.
    qsizetype m_reckonedChunks = 0;
    QTimer m_reckoning;
    bool m_showsTimestamps = false;
    bool m_playbackEnabled = true;
    // The width the heights were reckoned for; negative: not yet.
    int m_reckonedWidth = -1;
    QList<int> m_heights;
    // The top of each segment and, last, the bottom of the list.
    QList<int> m_tops { 0 };
    // Alive rows by the chunk's position.
    QMap<int, TranscriptSegmentRow *> m_rows;
    RepeatedPass m_layoutPass;
};
