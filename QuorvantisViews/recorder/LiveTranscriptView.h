// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "LiveTranscriptTail.h"

#include <QWidget>

class DesktopSettings;
class ProductScrollView;
class LiveTranscriptText;
class QLabel;
class QScrollBar;

// A transcript as the recorder page shows it while it grows: a small secondary heading over a
// 128 px scroll view of the text, selectable, with 5 px between its lines. Where its page lacks
// the room, the scroll view gives up height down to `shortestTextHeight`, so that the page's
// controls under it stay in view at the window's smallest size. The view opens at the
// newest text and follows it while the user is at its end; once the user scrolls up it stays
// where they left it until they come back to the end. For a screen reader the text is one
// element named by the heading whose text can be read whole. The view scrolls to show the cursor
// wherever the keyboard or the pointer moves it. While the text has keyboard focus the
// view draws the focus ring around it, in the few pixels it keeps free on each side. A long text
// shows its end only (LiveTranscriptTail): the saved recording holds it whole.
class LiveTranscriptView final : public QWidget {
    Q_OBJECT

public:
    static constexpr int textHeight = 128;
    // Two lines of text.
    static constexpr int shortestTextHeight = 44;
    static constexpr int ringRoom = 3;

    LiveTranscriptView(const QString &heading, DesktopSettings &settings, QWidget *parent = nullptr);

    void setHeading(const QString &heading);
    void setText(const QString &text);

    LiveTranscriptText &transcriptText() const { return *m_text; }
    QScrollBar &scrollBar() const;
    // The view shows the end of the text and keeps to it as the text grows.
    bool followsEnd() const { return m_followsEnd; }

    // The heading over the 128 px text; at least over the shortest.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    int heightWith(int textViewHeight) const;

    QLabel *m_heading;
    ProductScrollView *m_scroll;
    LiveTranscriptText *m_text;
    LiveTranscriptTail m_tail;
    bool m_followsEnd = true;
};
