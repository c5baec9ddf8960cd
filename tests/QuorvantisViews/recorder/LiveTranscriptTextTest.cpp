// SPDX-License-Identifier: GPL-3.0-or-later
#include "../ViewToolkitFixture.h"

#include <QuorvantisViews/recorder/LiveTranscriptLayout.h>
#include <QuorvantisViews/recorder/LiveTranscriptText.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QPainter>
#include <QTest>

namespace LiveTranscriptTextTest {
// Checks a transcript's line layout, then the widget that shows it. The layout tests give one
// layout a series of texts and compare each result with a new layout given the same text at once,
// by its lines, its height and its drawn pixels. The widget tests share one small two-paragraph
// transcript and drive it by keys, pointer and accessibility interface, reading back the selection
// and the cursor. Their expected offsets count characters of that transcript, so a change to its
// wording changes the numbers in them.
const QString kSentence = QStringLiteral("We agreed to move the design review to Thursday and to send the notes today. ");

// The sentence is 77 characters long with its closing space, so `sentences(20)` has 1540, and each
// count gives a text that begins with the text of every smaller one.
QString sentences(int count)
{
    return kSentence.repeated(count);
}

// Draws the whole layout with a selection format and a cursor, so that a comparison of two images
// also covers how selected text and the cursor are painted. The offsets follow from the text's
// size: for 231 characters they are 77 and 154 for the selection and 115 for the cursor.
QImage drawn(const LiveTranscriptLayout &layout)
{
    QImage image(layout.width(), layout.height(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels; without the fill two equal layouts could give different
    // images.
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(Qt::black);
    QTextCharFormat selection;
    selection.setBackground(Qt::darkBlue);
    selection.setForeground(Qt::white);
    const int size = int(layout.text().size());
    layout.draw(painter, image.rect(), size / 3, 2 * size / 3, selection, size / 2, 1);
    return image;
}

// `layout` has the lines, height and pixels of a layout given its text at once.
void expectLaidOutAfresh(const LiveTranscriptLayout &layout, const QFont &font, const std::string &context)
{
    // The fresh layout gets the same font and width before its text, so whatever differs comes
    // from the changes `layout` went through.
    LiveTranscriptLayout fresh;
    fresh.setFont(font);
    fresh.setWidth(layout.width());
    fresh.setText(layout.text());
    // With unequal counts the loop would ask one layout for lines it doesn't have, so this ends
    // the helper. It ends only the helper: the calling test goes on with its next step.
    ASSERT_EQ(layout.lineCount(), fresh.lineCount()) << context;
    for (int index = 0; index < fresh.lineCount(); ++index) {
        const LiveTranscriptLayout::Line &line = layout.line(index);
        const LiveTranscriptLayout::Line &expected = fresh.line(index);
        EXPECT_EQ(std::tuple(line.start, line.length, line.y, line.endsParagraph),
                  std::tuple(expected.start, expected.length, expected.y, expected.endsParagraph))
            << context << ", line " << index;
    }
    EXPECT_EQ(layout.height(), fresh.height()) << context;
    EXPECT_TRUE(drawn(layout) == drawn(fresh)) << context;
}

using LiveTranscriptLayoutTest = ViewToolkitFixture;

TEST_F(LiveTranscriptLayoutTest, EveryChangeLaysOutWhatTheWholeTextWouldGive)
{
    const QString hebrew = QStringLiteral("שלום לכולם, נתחיל את הפגישה בעוד רגע. ");
    QStringList byWords;
    // Sizes run 5, 12, 19 and so on up to 1993, all within the 2002 characters of 26 sentences.
    // Steps of 7 end at varying places inside words, so the last word often changes its length and
    // may move to another line.
    for (qsizetype size = 5; size < 2000; size += 7)
        byWords.append(sentences(26).left(size));
    const struct {
        const char *name;
        QStringList texts;
    } changes[] = {
        { "growing a sentence at a time", [] {
             QStringList texts;
             for (int count = 1; count <= 40; ++count)
                 texts.append(sentences(count));
             return texts;
         }() },
        { "growing a few characters at a time, mid-word", byWords },
        { "revising words near the end and near the start",
          { sentences(30), sentences(29) + QStringLiteral("We agreed to postpone it."),
            QStringLiteral("They") + sentences(30).mid(2) } },
        { "shrinking to the middle of a line and to nothing",
          { sentences(30), sentences(12).left(500), QString(), sentences(3) } },
        { "breaking into paragraphs, empty ones among them, and joining them again",
          { sentences(8), sentences(8) + u'\n', sentences(8) + QStringLiteral("\n\n"),
            sentences(8) + QStringLiteral("\n\n") + sentences(5), sentences(8) + u'\n' + sentences(5),
            sentences(13) } },
        { "a right-to-left paragraph after a left-to-right one",
          { sentences(4) + u'\n' + hebrew, sentences(4) + u'\n' + hebrew.repeated(8),
            sentences(4) + u'\n' + hebrew.repeated(12) } },
    };
    const QFont font = QApplication::font();
    for (const auto &change : changes) {
        // One layout goes through all the texts of a change, so each step starts from the lines
        // the step before left. A new layout for each step would leave the reuse of lines
        // untested.
        LiveTranscriptLayout layout;
        layout.setFont(font);
        layout.setWidth(301);
        for (int step = 0; step < change.texts.size(); ++step) {
            layout.setText(change.texts[step]);
            expectLaidOutAfresh(layout, font, std::string(change.name) + ", step " + std::to_string(step));
        }
        // No text is set here: the new width alone has to break the last text into lines again.
        layout.setWidth(420);
        expectLaidOutAfresh(layout, font, std::string(change.name) + ", wider");
    }
}

TEST_F(LiveTranscriptLayoutTest, LinesAreFiveWholePixelsApartAndAGrowingTextRedrawsOnlyItsLastLines)
{
    LiveTranscriptLayout layout;
    layout.setFont(QApplication::font());
    layout.setWidth(301);
    layout.setText(sentences(20));
    ASSERT_GT(layout.lineCount(), 10);
    for (int index = 1; index < layout.lineCount(); ++index) {
        // The gap is the space between one line's bottom and the next line's top. Tops are whole
        // pixels while heights may not be: with a spacing of 5, a line at 0 with height 14.3 puts
        // the next at 20, a gap of 5.7, which stays under 5 + 1.
        const qreal gap = layout.line(index).y - layout.line(index - 1).y - layout.line(index - 1).height;
        EXPECT_GE(gap, LiveTranscriptLayout::lineSpacing);
        EXPECT_LT(gap, LiveTranscriptLayout::lineSpacing + 1);
        EXPECT_EQ(layout.line(index).y, std::floor(layout.line(index).y));
    }

    // A copy, not a reference, because `setText` below may replace the lines it was read from.
    const LiveTranscriptLayout::Line last = layout.line(layout.lineCount() - 1);
    const LiveTranscriptLayout::Change change = layout.setText(sentences(21));
    EXPECT_EQ(change.unchanged, sentences(20).size());
    // The new words can join the old last line, so the change has to start there or above it. The
    // other bound, the eighth line from the new end, keeps the work small however long the text
    // before it is.
    EXPECT_GE(change.top, layout.line(layout.lineCount() - 8).y) << "more than a few lines laid out again";
    EXPECT_LE(change.top, last.y);
}

// Holds a shown widget with a transcript of 52 characters. The first paragraph takes offsets 0 to
// 21, the line break is 22, and "Then" starts at 23; "move" is 6 to 10 and "send" 31 to 35, ends
// not included.
class LiveTranscriptTextTest : public ViewToolkitFixture {
protected:
    LiveTranscriptTextTest()
    {
        text.resize(360, 200);
        text.setTranscript(QStringLiteral("Let's move the review.\nThen we send the notes today."));
        text.show();
    }

    LiveTranscriptText text;
};

TEST_F(LiveTranscriptTextTest, KeysMoveAndSelectCopyAndSelectAll)
{
    const struct {
        const char *name;
        QList<std::pair<Qt::Key, Qt::KeyboardModifiers>> keys;
        QString selected;
        int cursor;
    } cases[] = {
        { "shift and right twice", { { Qt::Key_Right, Qt::ShiftModifier }, { Qt::Key_Right, Qt::ShiftModifier } },
          QStringLiteral("Le"), 2 },
        { "shift and end", { { Qt::Key_End, Qt::ShiftModifier } }, QStringLiteral("Let's move the review."), 22 },
        { "down, then shift and home", { { Qt::Key_Down, {} }, { Qt::Key_Home, Qt::ShiftModifier } }, QString(), 23 },
        { "end, then shift and right over the line break",
          { { Qt::Key_End, {} }, { Qt::Key_Right, Qt::ShiftModifier } }, QStringLiteral("\n"), 23 },
        { "to the text's end, then shift and up",
          { { Qt::Key_End, Qt::ControlModifier }, { Qt::Key_Up, Qt::ShiftModifier } },
          QStringLiteral("\nThen we send the notes today."), 22 },
    };
    for (const auto &entry : cases) {
        // The cases share one widget, so each starts with the cursor at 0 and nothing selected. In
        // the last one Ctrl+End goes to 52, and Up lands at 22 because the first line is shorter
        // than the cursor's place in the second.
        text.select(0, 0);
        for (const auto &[key, modifiers] : entry.keys)
            QTest::keyClick(&text, key, modifiers);
        EXPECT_EQ(text.selectedText(), entry.selected) << entry.name;
        EXPECT_EQ(text.cursorPosition(), entry.cursor) << entry.name;
    }

    QTest::keyClick(&text, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(text.selectedText(), text.transcript());
    QTest::keyClick(&text, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), text.transcript());
}

TEST_F(LiveTranscriptTextTest, ThePointerSelectsByDragAndWordsByDoubleClick)
{
    const QRect first = text.characterRect(0);
    const QRect period = text.characterRect(21);
    QTest::mousePress(&text, Qt::LeftButton, {}, first.center());
    // Built by hand so that it carries the held left button in its buttons, as a real drag does.
    // `right()` is the rectangle's last pixel, so one more is just past the period and the
    // selection ends at 22.
    QMouseEvent drag(QEvent::MouseMove, QPointF(period.right() + 1, period.center().y()), text.mapToGlobal(period.center()),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&text, &drag);
    QTest::mouseRelease(&text, Qt::LeftButton, {}, QPoint(period.right() + 1, period.center().y()));
    EXPECT_EQ(text.selectedText(), QStringLiteral("Let's move the review."));

    QTest::mouseDClick(&text, Qt::LeftButton, {}, text.characterRect(32).center());
    EXPECT_EQ(text.selectedText(), QStringLiteral("send"));
}

TEST_F(LiveTranscriptTextTest, ASelectionOutlivesTheTextGrowingAndShrinksWithIt)
{
    text.select(6, 10);
    text.setTranscript(text.transcript() + QStringLiteral(" And the budget."));
    EXPECT_EQ(text.selectedText(), QStringLiteral("move"));
    // The new text has 8 characters, so the selection from 6 to 10 is cut to 6 to 8.
    text.setTranscript(QStringLiteral("Let's mo"));
    EXPECT_EQ(text.selectedText(), QStringLiteral("mo"));
}

TEST_F(LiveTranscriptTextTest, AScreenReaderReadsTheCharactersAndSetsAndReadsTheSelection)
{
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&text);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::StaticText);
    EXPECT_EQ(accessible->text(QAccessible::Value), text.transcript());
    QAccessibleTextInterface *textInterface = accessible->textInterface();
    ASSERT_NE(textInterface, nullptr);
    EXPECT_EQ(textInterface->characterCount(), text.transcript().size());
    EXPECT_EQ(textInterface->text(23, 27), QStringLiteral("Then"));

    textInterface->setSelection(0, 6, 10);
    EXPECT_EQ(text.selectedText(), QStringLiteral("move"));
    // Neither -1 is a valid offset, so a call that fills in nothing fails the comparison.
    int start = -1;
    int end = -1;
    textInterface->selection(0, &start, &end);
    EXPECT_EQ(std::pair(start, end), std::pair(6, 10));
    EXPECT_EQ(textInterface->selectionCount(), 1);
    textInterface->removeSelection(0);
    EXPECT_EQ(textInterface->selectionCount(), 0);

    const QRect character = textInterface->characterRect(24);
    EXPECT_TRUE(QRect(text.mapToGlobal(QPoint()), text.size()).contains(character)) << "not on the text";
    // Both calls use screen coordinates. The point is a pixel left of the middle, so a lookup that
    // goes to the nearest gap between characters still gives 24 and not 25.
    EXPECT_EQ(textInterface->offsetAtPoint(character.center() - QPoint(1, 0)), 24);
}
}
