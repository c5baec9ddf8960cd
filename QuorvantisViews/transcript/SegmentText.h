// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLabel>
#include <QTextLayout>

// The text of one transcript segment: plain text that wraps, every run of white space shown as one
// space and none before the first word (as a web page shows text), with `lineSpacing` px between
// its lines, selectable by pointer and keyboard (a Tab stop, with the focus ring in the `ringRoom`
// it keeps around the text). A screen reader reads it as static text with a Text interface: its
// characters, and the selection a person made, which it may also set.
class SegmentText final : public QLabel {
    Q_OBJECT

public:
    static constexpr int lineSpacing = 6;
    static constexpr int ringRoom = 3;

    explicit SegmentText(const QString &text, QWidget *parent = nullptr);

    // The text as it is shown.
    const QString &plainText() const { return m_plainText; }

    // The height a SegmentText of `text` needs at `width` in `font`, its margins included,
    // reckoned from the shown text's lines without making one.
    static int heightForText(const QString &text, int width, const QFont &font);

    // QLabel answers these by laying its whole text out afresh, several times for one answer, and
    // a segment's text can be thousands of characters long: the text is laid out once for a width
    // and font, and the hints are reckoned from the font alone.
    int heightForWidth(int width) const override;
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // Lays `layout` out at `width` (margins included): wrapped at words, `lineSpacing` px below
    // every line, as QLabel's document places them; the height, margins included.
    static int layOut(QTextLayout &layout, int width);
    // The shown text laid out at `width`, kept until another width or font is asked for.
    const QTextLayout &laidOut(int width) const;
    // The width and height of `characters` average characters on one line, margins included.
    QSize lineSize(int characters) const;

    QString m_plainText;
    mutable QTextLayout m_layout;
    mutable int m_laidOutWidth = -1;
    mutable int m_laidOutHeight = 0;
    // Whether QLabel's own document paints the text: once a person has used it.
    bool m_documentShown = false;
};
