// SPDX-License-Identifier: GPL-3.0-or-later
#include "LiveTranscriptText.h"

#include "LiveTranscriptAccessible.h"

#include <QuorvantisViews/toolkit/MenuOpening.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QStyle>
#include <QStyleHints>
#include <QTextBoundaryFinder>
#include <QtMath>

#include <mutex>

namespace {
// Keeps a cursor and an anchor over the text that m_layout holds, moves them by key and pointer,
// and paints text, selection and cursor. New text enters through setTranscript, which lays out and
// repaints from the first changed line down. Key motions, clicks and drags all end in moveCursor,
// which repaints, tells assistive tools and emits cursorShown. A drag relies on the press or
// double click before it, which stores its unit and origin. Two timers share timerEvent: one
// blinks the cursor, the other limits how long a triple click may take.
enum class Motion {
    nextCharacter,
    previousCharacter,
    nextWord,
    previousWord,
    nextLine,
    previousLine,
    startOfLine,
    endOfLine,
    startOfParagraph,
    endOfParagraph,
    startOfText,
    endOfText,
};

// The platform's keys that move the cursor, and the same with the selection following it.
const struct {
    QKeySequence::StandardKey move;
    // A row matches on either key sequence; moveByKey tests this one again to learn whether the
    // anchor stays behind.
    QKeySequence::StandardKey select;
    Motion motion;
} kMotionKeys[] = {
    { QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar, Motion::nextCharacter },
    { QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar, Motion::previousCharacter },
    { QKeySequence::MoveToNextWord, QKeySequence::SelectNextWord, Motion::nextWord },
    { QKeySequence::MoveToPreviousWord, QKeySequence::SelectPreviousWord, Motion::previousWord },
    { QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine, Motion::nextLine },
    { QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine, Motion::previousLine },
    { QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine, Motion::startOfLine },
    { QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine, Motion::endOfLine },
    { QKeySequence::MoveToStartOfBlock, QKeySequence::SelectStartOfBlock, Motion::startOfParagraph },
    { QKeySequence::MoveToEndOfBlock, QKeySequence::SelectEndOfBlock, Motion::endOfParagraph },
    { QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument, Motion::startOfText },
    { QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument, Motion::endOfText },
};

// Has to name the same keys that keyPressEvent handles: a key claimed here but not handled there
// would be taken from the window's shortcuts for nothing.
bool isTextKey(QKeyEvent &event)
{
    if (event.matches(QKeySequence::Copy) || event.matches(QKeySequence::SelectAll))
        return true;
    return std::any_of(std::begin(kMotionKeys), std::end(kMotionKeys),
                       [&](const auto &keys) { return event.matches(keys.move) || event.matches(keys.select); });
}

// The paragraph around `position`: from after the line break before it to the next one.
std::pair<int, int> paragraphAround(const QString &text, int position)
{
    // Position 0 is set apart because lastIndexOf takes -1 as the last character. With no break
    // before, -1 + 1 gives the text's start. In "ab\ncd", position 4 gives 3 and 5, and position
    // 2, on the break itself, gives 0 and 2.
    const int start = position == 0 ? 0 : int(text.lastIndexOf(u'\n', position - 1)) + 1;
    const qsizetype end = text.indexOf(u'\n', position);
    return { start, end < 0 ? int(text.size()) : int(end) };
}
}

LiveTranscriptText::LiveTranscriptText(QWidget *parent)
    : QWidget(parent)
{
    // The factory serves the whole process, so it is installed once however many of these widgets
    // are made.
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(&LiveTranscriptAccessible::create); });
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::IBeamCursor);
    // These calls lay out even the empty text, so the layout has a line from here on; moveByKey
    // and cursorRect read one without asking whether there is any.
    m_layout.setFont(font());
    m_layout.setWidth(width());
}

void LiveTranscriptText::setTranscript(const QString &transcript)
{
    if (transcript == m_layout.text())
        return;
    // Taken before setText replaces the string that m_layout.text() refers to; the accessibility
    // event below needs the old ending.
    const QString before = m_layout.text();
    const int heightBefore = m_layout.height();
    const LiveTranscriptLayout::Change change = m_layout.setText(transcript);
    // Both ends keep their index while the text changes and are only pulled back when it gets
    // shorter: a cursor at 50 in a text cut to 30 goes to 30. As moveCursor is not called,
    // cursorShown is not emitted.
    m_anchor = std::min(m_anchor, int(transcript.size()));
    m_cursor = std::min(m_cursor, int(transcript.size()));
    const int top = qFloor(change.top);
    // Reaches down to the greater of the two heights, so that lines which are gone get wiped:
    // going from 100 to 75 with the change at 50 repaints 50 pixels from 50 on.
    update(0, top, width(), std::max(heightBefore, m_layout.height()) - top);
    if (m_layout.height() != heightBefore)
        updateGeometry();
    if (QAccessible::isActive()) {
        // All that follows the common start counts as replaced: from "one two" to "one too", 5
        // characters are kept, "wo" is removed and "oo" inserted.
        QAccessibleTextUpdateEvent changed(this, change.unchanged, before.mid(change.unchanged),
                                           transcript.mid(change.unchanged));
        QAccessible::updateAccessibility(&changed);
    }
}

QString LiveTranscriptText::selectedText() const
{
    return transcript().mid(selectionStart(), selectionEnd() - selectionStart());
}

void LiveTranscriptText::select(int anchor, int cursor)
{
    const int size = int(transcript().size());
    // Set before moveCursor, which keeps it, so the repaint and the announcement see both new ends
    // at once. On a text of 10 characters, select(-3, 99) gives 0 and 10.
    m_anchor = std::clamp(anchor, 0, size);
    moveCursor(std::clamp(cursor, 0, size), true);
}

void LiveTranscriptText::copy() const
{
    // Without a selection the clipboard keeps what it holds.
    if (hasSelection())
        QGuiApplication::clipboard()->setText(selectedText());
}

QRect LiveTranscriptText::characterRect(int position) const
{
    // Rounds outwards, so that a character from 10.4 to 17.2 is covered from 10 to 18.
    return m_layout.characterRect(position).toAlignedRect();
}

int LiveTranscriptText::positionAt(const QPoint &point) const
{
    return m_layout.positionAt(point);
}

QSize LiveTranscriptText::sizeHint() const
{
    return { fontMetrics().averageCharWidth() * 40, fontMetrics().height() };
}

QSize LiveTranscriptText::minimumSizeHint() const
{
    // The height belongs to the last layout, so whatever changes that has to call updateGeometry.
    // The zero width lets a container make the text as narrow as it likes.
    return { 0, m_layout.height() };
}

bool LiveTranscriptText::event(QEvent *event)
{
    // The keys the text uses come to it before any shortcut of the window that holds the same.
    if (event->type() == QEvent::ShortcutOverride && isTextKey(*static_cast<QKeyEvent *>(event))) {
        // Accepting the override makes Qt send the key on as an ordinary press, which
        // keyPressEvent then handles, and not trigger the shortcut.
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

void LiveTranscriptText::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    // The selection is the window's highlight while the text has the focus, the muted one after.
    const QPalette::ColorGroup group = hasFocus() ? QPalette::Active : QPalette::Inactive;
    QTextCharFormat selection;
    selection.setBackground(palette().brush(group, QPalette::Highlight));
    selection.setForeground(palette().brush(group, QPalette::HighlightedText));
    // m_cursorOn is false in the dark half of a blink and once the focus has left; -1 then leaves
    // the cursor out.
    m_layout.draw(painter, event->rect(), selectionStart(), selectionEnd(), selection, m_cursorOn ? m_cursor : -1,
                  style()->pixelMetric(QStyle::PM_TextCursorWidth, nullptr, this));
}

void LiveTranscriptText::resizeEvent(QResizeEvent *)
{
    const int heightBefore = m_layout.height();
    // Returns at once when the width is the same, so the height-only resize that may follow
    // updateGeometry lays out nothing and asks for nothing more.
    m_layout.setWidth(width());
    if (m_layout.height() != heightBefore)
        updateGeometry();
}

void LiveTranscriptText::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange) {
        m_layout.setFont(font());
        updateGeometry();
        update();
    }
    QWidget::changeEvent(event);
}

void LiveTranscriptText::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy))
        copy();
    else if (event->matches(QKeySequence::SelectAll))
        select(0, int(transcript().size()));
    else if (!moveByKey(*event))
        QWidget::keyPressEvent(event);
}

bool LiveTranscriptText::moveByKey(QKeyEvent &event)
{
    const auto keys = std::find_if(std::begin(kMotionKeys), std::end(kMotionKeys),
                                   [&](const auto &entry) { return event.matches(entry.move) || event.matches(entry.select); });
    if (keys == std::end(kMotionKeys))
        return false;
    const bool vertical = keys->motion == Motion::nextLine || keys->motion == Motion::previousLine;
    // The first of several vertical moves records the x and the next ones aim for it: from x 120,
    // going down over a line that ends at 40 and on to a long one comes back to about 120.
    if (vertical && m_goalX < 0)
        m_goalX = m_layout.xOf(m_cursor);
    const int line = m_layout.lineAt(m_cursor);
    const LiveTranscriptLayout::Line &shown = m_layout.line(line);
    int position = m_cursor;
    switch (keys->motion) {
    case Motion::nextCharacter:
        position = m_layout.nextPosition(m_cursor, QTextLayout::SkipCharacters);
        break;
    case Motion::previousCharacter:
        position = m_layout.previousPosition(m_cursor, QTextLayout::SkipCharacters);
        break;
    case Motion::nextWord:
        position = m_layout.nextPosition(m_cursor, QTextLayout::SkipWords);
        break;
    case Motion::previousWord:
        position = m_layout.previousPosition(m_cursor, QTextLayout::SkipWords);
        break;
    case Motion::nextLine:
        // Below the last line the cursor goes to the end of the text, as it goes to the start from
        // above the first.
        position = line + 1 < m_layout.lineCount() ? m_layout.positionOnLine(line + 1, m_goalX) : int(transcript().size());
        break;
    case Motion::previousLine:
        position = line > 0 ? m_layout.positionOnLine(line - 1, m_goalX) : 0;
        break;
    case Motion::startOfLine:
        position = shown.start;
        break;
    case Motion::endOfLine:
        // A wrapped line ends before the space it broke at, so that the cursor stays on it.
        position = shown.start + shown.length;
        // With start 10 and length 6, position 16 already belongs to the next line, so a space at
        // 15 brings the cursor back to 15.
        if (!shown.endsParagraph && shown.length > 0 && transcript().at(position - 1).isSpace())
            --position;
        break;
    case Motion::startOfParagraph:
        position = paragraphAround(transcript(), m_cursor).first;
        break;
    case Motion::endOfParagraph:
        position = paragraphAround(transcript(), m_cursor).second;
        break;
    case Motion::startOfText:
        position = 0;
        break;
    case Motion::endOfText:
        position = int(transcript().size());
        break;
    }
    // Saved because moveCursor forgets it; only a vertical move puts it back, so any other motion
    // ends the run.
    const qreal goalX = m_goalX;
    moveCursor(position, event.matches(keys->select));
    if (vertical)
        m_goalX = goalX;
    // True even when the cursor could not move, so an arrow key at the end of the text is not
    // passed on to the parent.
    return true;
}

// Does not clamp: the position has to lie within the text already.
void LiveTranscriptText::moveCursor(int position, bool keepAnchor)
{
    m_cursor = position;
    if (!keepAnchor)
        m_anchor = position;
    m_goalX = -1;
    restartBlinking();
    // The whole widget, since the selection may have changed on lines far from the cursor.
    update();
    announceSelection();
    Q_EMIT cursorShown(cursorRect());
}

std::pair<int, int> LiveTranscriptText::unitAround(int position, Unit unit) const
{
    if (unit == Unit::paragraph)
        return paragraphAround(transcript(), position);
    if (unit == Unit::character)
        return { position, position };
    // A word never wraps, so its line holds it whole.
    const LiveTranscriptLayout::Line &line = m_layout.line(m_layout.lineAt(position));
    // The finder sees this line alone, so its offsets count from line.start.
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, QStringView(transcript()).mid(line.start, line.length));
    const int offset = position - line.start;
    words.setPosition(offset);
    // A position at a word's edge belongs to that word. For "one two" on a line that starts at 20,
    // position 23 gives 20 and 23, and 24 gives 24 and 27.
    const int start = words.boundaryReasons() & QTextBoundaryFinder::StartOfItem ? offset : int(words.toPreviousBoundary());
    // Set again because toPreviousBoundary may have moved the finder.
    words.setPosition(offset);
    const int end = words.boundaryReasons() & QTextBoundaryFinder::EndOfItem ? offset : int(words.toNextBoundary());
    // The finder answers -1 when there is no boundary further on; the line's own start or end
    // stands in for it.
    return { line.start + std::max(start, 0), line.start + (end < 0 ? line.length : end) };
}

void LiveTranscriptText::dragTo(int position)
{
    if (m_dragUnit == Unit::character) {
        moveCursor(position, true);
        return;
    }
    const auto [start, end] = unitAround(position, m_dragUnit);
    // The anchor changes sides so that the unit the drag began in stays selected. In "one two
    // three", with "two" (4 to 7) double-clicked, dragging back to 1 selects from 7 to 0, and on
    // to 9 from 4 to 13.
    if (position < m_dragOrigin.first)
        select(m_dragOrigin.second, start);
    else
        select(m_dragOrigin.first, end);
}

void LiveTranscriptText::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const int position = positionAt(event->position().toPoint());
    // A third press counts while the timer of the double click runs and the pointer is still
    // within the drag distance of it.
    const bool tripleClick = m_tripleClick.isActive()
        && (event->position().toPoint() - m_doubleClickPoint).manhattanLength() < QApplication::startDragDistance();
    m_tripleClick.stop();
    m_dragging = true;
    if (tripleClick) {
        m_dragUnit = Unit::paragraph;
        m_dragOrigin = unitAround(position, Unit::paragraph);
        select(m_dragOrigin.first, m_dragOrigin.second);
    } else {
        // With Shift the anchor stays and the selection stretches to the pointer; otherwise both
        // ends land there and nothing is selected.
        const bool extends = event->modifiers() & Qt::ShiftModifier;
        m_dragUnit = Unit::character;
        m_dragOrigin = { extends ? m_anchor : position, extends ? m_anchor : position };
        moveCursor(position, extends);
    }
}

void LiveTranscriptText::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    // Qt sends this event in place of the second press, so the drag has to be set up here too.
    m_dragging = true;
    m_dragUnit = Unit::word;
    m_dragOrigin = unitAround(positionAt(event->position().toPoint()), Unit::word);
    select(m_dragOrigin.first, m_dragOrigin.second);
    m_doubleClickPoint = event->position().toPoint();
    m_tripleClick.start(QGuiApplication::styleHints()->mouseDoubleClickInterval(), this);
}

void LiveTranscriptText::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragging && (event->buttons() & Qt::LeftButton))
        dragTo(positionAt(event->position().toPoint()));
}

void LiveTranscriptText::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_dragging = false;
    // What the pointer selected is the desktop's selection too, for a middle click elsewhere.
    QClipboard *clipboard = QGuiApplication::clipboard();
    // Not every platform has this clipboard, and a plain click leaves its content alone.
    if (hasSelection() && clipboard->supportsSelection())
        clipboard->setText(selectedText(), QClipboard::Selection);
}

void LiveTranscriptText::contextMenuEvent(QContextMenuEvent *event)
{
    auto *menu = new QMenu(this);
    // Each request makes a new menu, which deletes itself on closing; otherwise they would pile up
    // until the widget goes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The text after the tab only shows the shortcut and registers none, so the key still arrives
    // through keyPressEvent.
    QAction *copying = menu->addAction(
        QStringLiteral("&Copy\t%1").arg(QKeySequence(QKeySequence::Copy).toString(QKeySequence::NativeText)), this,
        &LiveTranscriptText::copy);
    copying->setEnabled(hasSelection());
    QAction *selectingAll = menu->addAction(
        QStringLiteral("Select All\t%1").arg(QKeySequence(QKeySequence::SelectAll).toString(QKeySequence::NativeText)),
        this, [this] { select(0, int(transcript().size())); });
    selectingAll->setEnabled(!transcript().isEmpty());
    openMenu(*menu, event->globalPos(),
             event->reason() == QContextMenuEvent::Keyboard ? MenuRequest::keyboard : MenuRequest::pointer);
}

void LiveTranscriptText::focusInEvent(QFocusEvent *event)
{
    restartBlinking();
    // The whole widget, because the selection changes colour with the focus as well.
    update();
    QWidget::focusInEvent(event);
}

void LiveTranscriptText::focusOutEvent(QFocusEvent *event)
{
    m_blink.stop();
    m_cursorOn = false;
    update();
    QWidget::focusOutEvent(event);
}

void LiveTranscriptText::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_blink.timerId()) {
        m_cursorOn = !m_cursorOn;
        update(cursorRect());
    } else if (event->timerId() == m_tripleClick.timerId()) {
        // A QBasicTimer repeats, so its first timeout stops it; from then on a press is a plain
        // click.
        m_tripleClick.stop();
    }
}

QRect LiveTranscriptText::cursorRect() const
{
    const LiveTranscriptLayout::Line &line = m_layout.line(m_layout.lineAt(m_cursor));
    const int x = qFloor(m_layout.xOf(m_cursor));
    // A pixel more on either side takes in a cursor at a fractional x: at 10.6 and 1 wide, the
    // rectangle covers 9 to 11.
    return { x - 1, qFloor(line.y), style()->pixelMetric(QStyle::PM_TextCursorWidth, nullptr, this) + 2, qCeil(line.height) };
}

void LiveTranscriptText::restartBlinking()
{
    if (!hasFocus())
        return;
    // Shown at once and for a full half period, so the cursor does not vanish while it is being
    // moved.
    m_cursorOn = true;
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    // The flash time is a whole cycle, on and off: 1000 ms toggles every 500. At zero or less the
    // cursor stays on without blinking.
    if (flash > 0)
        m_blink.start(flash / 2, this);
    else
        m_blink.stop();
}

void LiveTranscriptText::announceSelection()
{
    if (!QAccessible::isActive())
        return;
    QAccessibleTextCursorEvent moved(this, m_cursor);
    QAccessible::updateAccessibility(&moved);
    // Sent for an empty selection too, with equal ends, so that a reader learns that the former
    // one is gone.
    QAccessibleTextSelectionEvent selected(this, selectionStart(), selectionEnd());
    QAccessible::updateAccessibility(&selected);
}
