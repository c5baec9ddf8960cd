// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisViews/controls/ProductPlainButton.h>
#include <QuorvantisViews/controls/SearchField.h>
#include <QuorvantisViews/toolkit/TintedSymbolCache.h>
#include <QuorvantisViews/toolkit/ViewContext.h>

#include <tests/QuorvantisViews/DeterministicViewFixture.h>
#include <tests/support/views/AccessibilityAudit.h>

#include <tests/support/EventLoop.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace SearchFieldTest {
// Escape as the window system delivers it: the focused widget may claim it (ShortcutOverride) and
// then receives it; otherwise it goes to the window's shortcuts, here the caller's, as the sidebar's
// "Back to app" button takes it. Returns whether the caller got it.
bool searchFieldPressEscape()
{
    QWidget *focused = QApplication::focusWidget();
    // With no focused widget nobody can claim the key, so it falls through to the caller.
    if (focused) {
        QKeyEvent override(QEvent::ShortcutOverride, Qt::Key_Escape, Qt::NoModifier);
        // Events are created accepted. Ignoring this one first means that it comes back accepted
        // only if a receiver claimed it; otherwise each Escape would seem to be taken by the
        // field.
        override.ignore();
        QApplication::sendEvent(focused, &override);
        if (override.isAccepted()) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(focused, &press);
            return false;
        }
    }
    return true;
}

void searchFieldType(QLineEdit &edit, const QString &text)
{
    for (QChar character : text) {
        // QLineEdit inserts the event's text, so the key code can stay 0. One event per character
        // makes the edit change once per character, as typing does.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(character));
        QApplication::sendEvent(&edit, &press);
    }
}

// A window holding the field and a control after it.
class SearchFieldTest : public DeterministicViewFixture {
protected:
    // Called at the start of each test, with or without a binding, because the field receives its
    // binding in the constructor. A failing ASSERT_TRUE in here returns from build() alone, not
    // from the test that called it.
    void build(std::optional<FocusBinding> focus)
    {
        context.symbols = &symbols;
        field = new SearchField(QStringLiteral("Search settings"), context, std::move(focus), &window);
        auto *back = new QPushButton(QStringLiteral("Back to app"), &window);
        auto *column = new QVBoxLayout(&window);
        column->addWidget(field);
        column->addWidget(back);
        window.resize(300, 120);
        window.show();
        window.activateWindow();
        // A widget has the keyboard focus only while its window is active, so the focus checks
        // would fail if the tests went on before the activation arrived.
        ASSERT_TRUE(runUntil([this] { return window.isActiveWindow(); }));
    }

    // Declared before the window, so that the window and the field in it are destroyed first,
    // while the cache and the context still exist.
    TintedSymbolCache symbols;
    ViewContext context;
    QWidget window;
    // Owned by the window, as its child.
    SearchField *field = nullptr;
    // Stands for the caller's side of the focus binding: the binding's first function reads it,
    // the second writes it.
    bool callerFocus = false;
};

TEST_F(SearchFieldTest, ShowsTheClearButtonWhileItHoldsText)
{
    build(std::nullopt);
    int changes = 0;
    QObject::connect(field, &SearchField::textChanged, [&changes] { ++changes; });
    EXPECT_TRUE(field->clearButton().isHidden());
    field->lineEdit().setFocus();
    searchFieldType(field->lineEdit(), QStringLiteral("n"));
    EXPECT_TRUE(field->clearButton().isVisible());
    EXPECT_EQ(field->clearButton().accessibleName(), QStringLiteral("Clear search"));
    EXPECT_EQ(field->lineEdit().accessibleName(), QStringLiteral("Search settings"));
    EXPECT_EQ(field->lineEdit().placeholderText(), QStringLiteral("Search settings"));

    field->clearButton().click();
    EXPECT_EQ(field->text(), QString());
    EXPECT_TRUE(field->clearButton().isHidden());
    // One change from typing the single "n" and one from clearing it.
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(field->lineEdit().hasFocus()) << "the focus stays in the field, not on the next control";
    EXPECT_TRUE(auditAccessibility(window).isEmpty()) << auditAccessibility(window).join(u'\n').toStdString();
}

TEST_F(SearchFieldTest, WithoutABindingLeavesEscapeToTheCaller)
{
    build(std::nullopt);
    field->lineEdit().setFocus();
    searchFieldType(field->lineEdit(), QStringLiteral("notes"));
    EXPECT_TRUE(field->isFocused());
    EXPECT_TRUE(searchFieldPressEscape());
    // The helper reported the key as the caller's, and the text must be untouched as well: the
    // field may not clear itself and pass the key on.
    EXPECT_EQ(field->text(), QStringLiteral("notes"));
}

TEST_F(SearchFieldTest, WithABindingTakesEscapeOnlyWhileFocusedAndNotEmpty)
{
    build(FocusBinding { [this] { return callerFocus; }, [this](bool focused) { callerFocus = focused; } });
    // Focusing the edit runs the binding's second function, which sets callerFocus.
    field->lineEdit().setFocus();
    ASSERT_TRUE(callerFocus) << "the caller's state follows the field";

    // Focused but empty: Escape goes to the caller.
    EXPECT_TRUE(searchFieldPressEscape());

    searchFieldType(field->lineEdit(), QStringLiteral("audio"));
    EXPECT_FALSE(searchFieldPressEscape());
    EXPECT_EQ(field->text(), QString());

    // Text but no focus: the caller's.
    field->setText(QStringLiteral("audio"));
    // Changing the caller's variable does not notify the field; followFocusBinding() makes it read
    // the binding again and give up the focus.
    callerFocus = false;
    field->followFocusBinding();
    EXPECT_FALSE(field->lineEdit().hasFocus());
    EXPECT_TRUE(searchFieldPressEscape());
    EXPECT_EQ(field->text(), QStringLiteral("audio"));
}

TEST_F(SearchFieldTest, OutlineFollowsTheFocusAlsoWhenTheCallerMovesIt)
{
    build(FocusBinding { [this] { return callerFocus; }, [this](bool focused) { callerFocus = focused; } });
    // Starts from a known unfocused state, whatever focus the window handed out on activation, so
    // that the next step is a real change.
    callerFocus = false;
    field->followFocusBinding();
    EXPECT_FALSE(field->isFocused());
    callerFocus = true;
    field->followFocusBinding();
    EXPECT_TRUE(field->lineEdit().hasFocus());
    EXPECT_TRUE(field->isFocused());

    // The outline's accent ring is drawn over the field's edge only while focused.
    const auto edgeColor = [this] {
        // The middle of the top row of pixels, where the ring runs straight and the corners play
        // no part.
        return field->grab().toImage().pixelColor(field->width() / 2, 0);
    };
    // Taken while focused and compared with the unfocused edge later, so the test does not depend
    // on the exact colours.
    const QColor focusedEdge = edgeColor();
    callerFocus = false;
    field->followFocusBinding();
    EXPECT_FALSE(field->lineEdit().hasFocus());
    EXPECT_NE(edgeColor(), focusedEdge);
}

TEST_F(SearchFieldTest, KeepsItsPaddingAndSpacing)
{
    build(std::nullopt);
    // The clear button is hidden while the field is empty; with text it is shown and has a place
    // in the layout to measure.
    field->setText(QStringLiteral("x"));
    const QRect edit = field->lineEdit().geometry();
    const QRect clear = field->clearButton().geometry();
    // The edit starts at x = 29. The 9 returns below as the padding behind the clear button, and
    // the 7 as the gap in front of it.
    EXPECT_EQ(edit.left(), 9 + 13 + 7);
    // right() is the last pixel inside the rectangle, hence the - 1 to count the free pixels
    // between the two.
    EXPECT_EQ(clear.left() - edit.right() - 1, 7);
    EXPECT_EQ(field->width() - clear.right() - 1, 9);
    // The column must not stretch the field beyond the height it asks for.
    EXPECT_EQ(field->height(), field->sizeHint().height());
    EXPECT_EQ(field->sizeHint().height(), field->lineEdit().sizeHint().height() + 14);
}
}
