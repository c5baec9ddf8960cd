// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "LiveTranscriptLayout.h"

#include <QBasicTimer>
#include <QWidget>

// The text of a live transcript: wrapped to the widget's width with 5 px between its lines,
// selectable by pointer and keyboard (a cursor shows while it has the focus), copied with the
// platform's shortcut or its context menu. A change lays out only what it touched
// (LiveTranscriptLayout), so a long transcript that grows ten times a second stays cheap. Its
// height is its text's: it asks for it as its minimum, and a scroll view around it gives it its
// width. A screen reader reads the transcript itself through the text interface.
class LiveTranscriptText final : public QWidget {
    Q_OBJECT

public:
    explicit LiveTranscriptText(QWidget *parent = nullptr);

    void setTranscript(const QString &transcript);
    const QString &transcript() const { return m_layout.text(); }

    // The selection runs from the anchor to the cursor, either way round.
    int cursorPosition() const { return m_cursor; }
    int selectionStart() const { return std::min(m_anchor, m_cursor); }
    int selectionEnd() const { return std::max(m_anchor, m_cursor); }
    bool hasSelection() const { return m_anchor != m_cursor; }
    QString selectedText() const;
    // Selects from `anchor` to `cursor`, both kept within the text; equal ones select nothing.
    void select(int anchor, int cursor);
    void copy() const;

    // Where the character at `position` is drawn, and the text position nearest to `point`.
    QRect characterRect(int position) const;
    int positionAt(const QPoint &point) const;

    // The text's height at the width it has. It has no height for width: a scroll view asks that
    // at several widths in turn whenever it lays out, and each would lay the whole text out again.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    // The cursor moved where the user should see it (the rectangle it is drawn in).
    void cursorShown(const QRect &rectangle);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    enum class Unit { character, word, paragraph };

    bool moveByKey(QKeyEvent &event);
    void moveCursor(int position, bool keepAnchor);
    void dragTo(int position);
    // The word or paragraph around `position`.
    std::pair<int, int> unitAround(int position, Unit unit) const;
    QRect cursorRect() const;
    void restartBlinking();
    void announceSelection();

    LiveTranscriptLayout m_layout;
    int m_anchor = 0;
    int m_cursor = 0;
    // The x an up or down move keeps to, or negative: the cursor's own.
    qreal m_goalX = -1;
    // What a drag selects by (a double click selects words, a triple click paragraphs), and the
    // unit it started in.
    Unit m_dragUnit = Unit::character;
    std::pair<int, int> m_dragOrigin;
    bool m_dragging = false;
    QBasicTimer m_tripleClick;
    QPoint m_doubleClickPoint;
    QBasicTimer m_blink;
    bool m_cursorOn = false;
};
