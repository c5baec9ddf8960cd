// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFont>
#include <QString>
#include <QTextLayout>

#include <memory>
#include <vector>

class QPainter;

// The lines of a transcript that grows while it is shown, wrapped at one width with 5 px between
// lines. A change lays out again only from the line that holds the last character left as it was:
// the lines above it keep their breaks whatever follows, so a transcript that grows by a sentence
// costs about a line, however long it is. The text is laid out in pieces, one QTextLayout each, a
// piece a paragraph or the rest of one from a line on; a piece that has grown long is left as it is
// and the text after its lines starts a new one.
class LiveTranscriptLayout {
public:
    static constexpr int lineSpacing = 5;

    struct Line {
        int start = 0;
        int length = 0;
        qreal y = 0;
        qreal height = 0;
        // The line ends its paragraph (a line break or the end of the text follows it).
        bool endsParagraph = false;
    };

    // A font or width that differs lays the whole text out again.
    void setFont(const QFont &font);
    void setWidth(int width);
    int width() const { return m_width; }

    // What a new text changed: how many characters it kept from the start, and the top of the
    // first line laid out again (the height when nothing changed).
    struct Change {
        int unchanged = 0;
        qreal top = 0;
    };
    Change setText(const QString &text);
    const QString &text() const { return m_text; }

    int height() const { return m_height; }
    int lineCount() const;
    const Line &line(int index) const;
    // The line that holds `position`, the one it ends when it ends a paragraph.
    int lineAt(int position) const;
    // The line at `y`: the first above, the last below.
    int lineAtY(qreal y) const;

    // The text position nearest to `point`.
    int positionAt(const QPointF &point) const;
    // The position on line `index` nearest to `x`.
    int positionOnLine(int index, qreal x) const;
    qreal xOf(int position) const;
    // Where the character at `position` is drawn.
    QRectF characterRect(int position) const;
    // The next or previous cursor position, by character or by word.
    int nextPosition(int position, QTextLayout::CursorMode mode) const;
    int previousPosition(int position, QTextLayout::CursorMode mode) const;

    // Draws the lines that meet `clip` with the painter's pen, `selection` (start and end) in its
    // format and, unless `cursor` is negative, a cursor of `cursorWidth` there.
    void draw(QPainter &painter, const QRectF &clip, int selectionStart, int selectionEnd,
              const QTextCharFormat &selectionFormat, int cursor, int cursorWidth) const;

private:
    struct Piece {
        int start = 0;
        int firstLine = 0;
        std::unique_ptr<QTextLayout> layout;
    };
    struct LineRef {
        Line line;
        int piece = 0;
        int index = 0;
    };

    void layOutFrom(int lineIndex);
    // Lays out the text from `start` to `end` as one piece from `y` on; returns the y after it.
    qreal addPiece(int start, int end, qreal y, Qt::LayoutDirection direction);
    int restartLine(int unchanged) const;
    QTextLine textLine(int index) const;
    int pieceStart(int index) const;

    QString m_text;
    QFont m_font;
    int m_width = 0;
    int m_height = 0;
    std::vector<Piece> m_pieces;
    std::vector<LineRef> m_lines;
};
