// SPDX-License-Identifier: GPL-3.0-or-later
#include "LiveTranscriptLayout.h"

#include <QPainter>
#include <QtMath>

#include <algorithm>

namespace {
// A piece with fewer lines than this above the one a change starts in is laid out again whole; a
// longer one keeps them. Pieces stay few, and laying one out again costs a few lines.
constexpr int kPieceLines = 3;

// The distance from one line's top to the next: its whole pixels and the spacing.
qreal advanceOf(const QTextLine &line)
{
    return qCeil(line.ascent() + line.descent() + line.leading()) + LiveTranscriptLayout::lineSpacing;
}
}

void LiveTranscriptLayout::setFont(const QFont &font)
{
    if (!m_lines.empty() && font == m_font && font.resolveMask() == m_font.resolveMask())
        return;
    m_font = font;
    layOutFrom(0);
}

void LiveTranscriptLayout::setWidth(int width)
{
    if (!m_lines.empty() && width == m_width)
        return;
    m_width = width;
    layOutFrom(0);
}

LiveTranscriptLayout::Change LiveTranscriptLayout::setText(const QString &text)
{
    const qsizetype common = std::min(m_text.size(), text.size());
    const int unchanged = int(std::mismatch(m_text.cbegin(), m_text.cbegin() + common, text.cbegin()).first - m_text.cbegin());
    if (unchanged == m_text.size() && unchanged == text.size())
        return { unchanged, qreal(height()) };
    const int restart = restartLine(unchanged);
    const qreal top = restart < lineCount() ? m_lines[restart].line.y : 0;
    m_text = text;
    layOutFrom(restart);
    return { unchanged, top };
}

int LiveTranscriptLayout::restartLine(int unchanged) const
{
    if (unchanged == 0 || m_lines.empty())
        return 0;
    // The line of the last character left as it was takes the new text or gives words to it; the
    // lines above keep their breaks. After a line break, the next paragraph starts afresh.
    const int last = unchanged - 1;
    if (m_text.at(last) == u'\n')
        return lineAt(unchanged);
    const int index = lineAt(last);
    return m_lines[index].index < kPieceLines ? m_pieces[m_lines[index].piece].firstLine : index;
}

void LiveTranscriptLayout::layOutFrom(int lineIndex)
{
    int start = 0;
    qreal y = 0;
    if (lineIndex < lineCount()) {
        const LineRef &restart = m_lines[lineIndex];
        start = restart.line.start;
        y = restart.line.y;
        // A piece whose first lines stay keeps them and lays out no more.
        m_pieces.erase(m_pieces.begin() + restart.piece + (restart.index == 0 ? 0 : 1), m_pieces.end());
        m_lines.erase(m_lines.begin() + lineIndex, m_lines.end());
    } else {
        m_pieces.clear();
        m_lines.clear();
    }
    qsizetype paragraphStart = start == 0 ? 0 : m_text.lastIndexOf(u'\n', start - 1) + 1;
    while (true) {
        qsizetype end = m_text.indexOf(u'\n', start);
        if (end < 0)
            end = m_text.size();
        // The paragraph's direction is its first strong character's, also for a piece that starts
        // in its middle.
        const bool rightToLeft = QStringView(m_text).mid(paragraphStart, end - paragraphStart).isRightToLeft();
        y = addPiece(start, int(end), y, rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
        if (end == m_text.size())
            break;
        start = int(end) + 1;
        paragraphStart = start;
    }
    m_height = qCeil(y);
}

qreal LiveTranscriptLayout::addPiece(int start, int end, qreal y, Qt::LayoutDirection direction)
{
    Piece piece { start, lineCount(), std::make_unique<QTextLayout>(m_text.mid(start, end - start), m_font) };
    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(QTextOption::WordWrap);
    option.setTextDirection(direction);
    piece.layout->setTextOption(option);
    // The shaped glyphs stay for painting, which would otherwise shape the whole piece again.
    piece.layout->setCacheEnabled(true);
    piece.layout->beginLayout();
    for (QTextLine line = piece.layout->createLine(); line.isValid(); line = piece.layout->createLine()) {
        line.setLeadingIncluded(true);
        line.setLineWidth(m_width);
        line.setPosition({ 0, y });
        m_lines.push_back({ { start + line.textStart(), line.textLength(), y, line.height() }, int(m_pieces.size()),
                            line.lineNumber() });
        y += advanceOf(line);
    }
    piece.layout->endLayout();
    m_lines.back().line.endsParagraph = true;
    m_pieces.push_back(std::move(piece));
    return y;
}

int LiveTranscriptLayout::lineCount() const
{
    return int(m_lines.size());
}

const LiveTranscriptLayout::Line &LiveTranscriptLayout::line(int index) const
{
    return m_lines[index].line;
}

int LiveTranscriptLayout::lineAt(int position) const
{
    const auto after = std::upper_bound(m_lines.cbegin(), m_lines.cend(), position,
                                        [](int value, const LineRef &ref) { return value < ref.line.start; });
    return std::max(0, int(after - m_lines.cbegin()) - 1);
}

int LiveTranscriptLayout::lineAtY(qreal y) const
{
    const auto after = std::upper_bound(m_lines.cbegin(), m_lines.cend(), y,
                                        [](qreal value, const LineRef &ref) { return value < ref.line.y; });
    return std::max(0, int(after - m_lines.cbegin()) - 1);
}

QTextLine LiveTranscriptLayout::textLine(int index) const
{
    const LineRef &ref = m_lines[index];
    return m_pieces[ref.piece].layout->lineAt(ref.index);
}

int LiveTranscriptLayout::pieceStart(int index) const
{
    return m_pieces[m_lines[index].piece].start;
}

int LiveTranscriptLayout::positionAt(const QPointF &point) const
{
    return positionOnLine(lineAtY(point.y()), point.x());
}

int LiveTranscriptLayout::positionOnLine(int index, qreal x) const
{
    if (m_lines.empty())
        return 0;
    const Line &found = line(index);
    const int position = pieceStart(index) + textLine(index).xToCursor(x, QTextLine::CursorBetweenCharacters);
    return std::clamp(position, found.start, found.start + found.length);
}

qreal LiveTranscriptLayout::xOf(int position) const
{
    if (m_lines.empty())
        return 0;
    const int index = lineAt(position);
    return textLine(index).cursorToX(position - pieceStart(index));
}

QRectF LiveTranscriptLayout::characterRect(int position) const
{
    if (m_lines.empty())
        return {};
    const int index = lineAt(position);
    const QTextLine found = textLine(index);
    const int local = position - pieceStart(index);
    const qreal left = found.cursorToX(local);
    const qreal right = found.cursorToX(local + 1);
    return { std::min(left, right), line(index).y, std::abs(right - left), line(index).height };
}

int LiveTranscriptLayout::nextPosition(int position, QTextLayout::CursorMode mode) const
{
    if (position >= m_text.size() || m_lines.empty())
        return int(m_text.size());
    const int index = lineAt(position);
    const Line &found = line(index);
    if (found.endsParagraph && position == found.start + found.length)
        return position + 1;
    // Within the piece's lines; its last line ends where the next piece starts.
    const Piece &piece = m_pieces[m_lines[index].piece];
    int pieceEnd = found.start + found.length;
    for (int next = index + 1; next < lineCount() && m_lines[next].piece == m_lines[index].piece; ++next)
        pieceEnd = line(next).start + line(next).length;
    return std::min(piece.start + piece.layout->nextCursorPosition(position - piece.start, mode), pieceEnd);
}

int LiveTranscriptLayout::previousPosition(int position, QTextLayout::CursorMode mode) const
{
    if (position <= 0 || m_lines.empty())
        return 0;
    const LineRef &ref = m_lines[lineAt(position)];
    const Piece &piece = m_pieces[ref.piece];
    if (position > piece.start)
        return piece.start + piece.layout->previousCursorPosition(position - piece.start, mode);
    if (m_text.at(position - 1) == u'\n')
        return position - 1;
    const Piece &before = m_pieces[ref.piece - 1];
    return before.start + before.layout->previousCursorPosition(position - before.start, mode);
}

void LiveTranscriptLayout::draw(QPainter &painter, const QRectF &clip, int selectionStart, int selectionEnd,
                                const QTextCharFormat &selectionFormat, int cursor, int cursorWidth) const
{
    if (m_lines.empty())
        return;
    const int last = lineAtY(clip.bottom());
    const int cursorLine = cursor < 0 ? -1 : lineAt(cursor);
    for (int first = lineAtY(clip.top()); first <= last;) {
        const int pieceIndex = m_lines[first].piece;
        int end = first;
        while (end < last && m_lines[end + 1].piece == pieceIndex)
            ++end;
        const Piece &piece = m_pieces[pieceIndex];
        QList<QTextLayout::FormatRange> selections;
        const int from = std::max(selectionStart - piece.start, 0);
        const int to = std::min(selectionEnd - piece.start, int(piece.layout->text().size()));
        if (to > from)
            selections.append({ from, to - from, selectionFormat });
        // Only this piece's lines from `first` to `end`: a piece whose later lines were laid out
        // again in the next piece still holds the old ones below its own.
        const qreal top = line(first).y;
        const qreal bottom = line(end).y + line(end).height;
        piece.layout->draw(&painter, {}, selections, QRectF(clip.left(), top, clip.width(), bottom - top - 0.5));
        if (cursorLine >= first && cursorLine <= end)
            piece.layout->drawCursor(&painter, {}, cursor - piece.start, cursorWidth);
        first = end + 1;
    }
}
