// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisProduct/model/RecordingItem.h>

#include <QWidget>

class ProductPlainButton;
class SegmentText;
class TintedSymbolCache;

// One timed segment of a transcript, or a chunk of one: with timestamps on, a 44 px column with a
// button titled by its start time that plays from there (empty for a chunk after the first), and
// 24 px after it the text (SegmentText).
class TranscriptSegmentRow final : public QWidget {
    Q_OBJECT

public:
    static constexpr int timestampWidth = 44;
    // The timestamp's focus ring lies this far outside its title.
    static constexpr int ringOutset = 3;

    enum class Timestamp { none, shown, roomOnly };

    TranscriptSegmentRow(const TranscriptSegment &segment, Timestamp timestamp, QWidget *parent = nullptr);

    // About the height of a row of `text` at `width` in `font`, reckoned from the text's lines
    // without making the row; the row's own heightForWidth is the exact one.
    static int heightForText(const QString &text, bool showsTimestamp, int width, const QFont &font);
    // The row's width its text's lines do not get: the timestamp's column and the text's focus ring
    // room on both sides.
    static int widthBesideText(bool showsTimestamp);

    // Null while timestamps are off.
    ProductPlainButton *timestampButton() const { return m_timestamp; }
    SegmentText &textLabel() const { return *m_text; }

Q_SIGNALS:
    // The timestamp was pressed: play from `start` seconds.
    void playFrom(double start);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    ProductPlainButton *m_timestamp = nullptr;
    SegmentText *m_text;
};
