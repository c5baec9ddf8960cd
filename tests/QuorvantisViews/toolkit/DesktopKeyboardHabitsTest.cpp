// SPDX-License-Identifier: GPL-3.0-or-later
#include "../ViewToolkitFixture.h"

#include <tests/support/EventLoop.h>

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QShortcut>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

namespace DesktopKeyboardHabitsTest {

// A window with a tool button, a check box and a field, and a window-wide Return shortcut as a
// page's default action has.
class DesktopKeyboardHabitsTest : public ViewToolkitFixture {
protected:
    // A failed ASSERT here makes GoogleTest skip the test body, so no key is sent to a window that
    // never became active.
    void SetUp() override
    {
        auto *row = new QHBoxLayout(&window);
        // The casts give the braced list one element type; pointers to three different classes
        // would not deduce one.
        for (QWidget *control : { static_cast<QWidget *>(button), static_cast<QWidget *>(box), static_cast<QWidget *>(field) }) {
            control->setFocusPolicy(Qt::StrongFocus);
            row->addWidget(control);
        }
        QObject::connect(defaultAction, &QShortcut::activated, [this] { ++defaultActions; });
        window.show();
        window.activateWindow();
        // Qt gives keyboard focus and fires a window shortcut only in the active window, and
        // activation arrives through the event loop, hence the wait.
        ASSERT_TRUE(runUntil([&] { return window.isActiveWindow(); }));
    }

    // Declared first because the initialisers below pass its address as parent, and members are
    // built in order of declaration. As the parent it also deletes them.
    QWidget window;
    QToolButton *button = new QToolButton(&window);
    QCheckBox *box = new QCheckBox(QStringLiteral("Auto-paste"), &window);
    QLineEdit *field = new QLineEdit(&window);
    QShortcut *defaultAction = new QShortcut(QKeySequence(Qt::Key_Return), &window);
    int defaultActions = 0;
};

// One key press and whether it should click the focused control. The name becomes the test's
// suffix, so it must be unique and hold only letters, digits or underscores.
struct KeyCase {
    const char *name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    bool presses;
};

// The keypad flag on Enter still counts as a plain press, whereas Ctrl or Shift with Return must
// leave the button alone.
const KeyCase kKeyCases[] = {
    { "Return", Qt::Key_Return, Qt::NoModifier, true },
    { "Enter", Qt::Key_Enter, Qt::NoModifier, true },
    { "keypadEnter", Qt::Key_Enter, Qt::KeypadModifier, true },
    { "space", Qt::Key_Space, Qt::NoModifier, true },
    { "ctrlReturn", Qt::Key_Return, Qt::ControlModifier, false },
    { "shiftReturn", Qt::Key_Return, Qt::ShiftModifier, false },
    { "letter", Qt::Key_A, Qt::NoModifier, false },
};

class ReturnPressesTheFocusedButton : public DesktopKeyboardHabitsTest, public testing::WithParamInterface<KeyCase> {};

TEST_P(ReturnPressesTheFocusedButton, OnceAndBeforeAWindowShortcut)
{
    const KeyCase &key = GetParam();
    QSignalSpy clicks(button, &QAbstractButton::clicked);
    button->setFocus();
    QTest::keyClick(button, key.key, key.modifiers);
    EXPECT_EQ(clicks.size(), key.presses ? 1 : 0);
    // The plain Return row is where this matters most: its key equals the shortcut's, so a count
    // of 1 would mean the window took the key before the button.
    EXPECT_EQ(defaultActions, 0) << "the focused button takes Return";

    // A check box toggles as a click does.
    box->setFocus();
    // The box starts unchecked, so one toggle leaves it checked. A key handled twice would end
    // unchecked and fail the pressing rows.
    QTest::keyClick(box, key.key, key.modifiers);
    EXPECT_EQ(box->isChecked(), key.presses);
}

INSTANTIATE_TEST_SUITE_P(DesktopKeyboardHabits, ReturnPressesTheFocusedButton, testing::ValuesIn(kKeyCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(DesktopKeyboardHabitsTest, ReturnOutsideAButtonIsLeftToTheWindow)
{
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(defaultActions, 1);

    // A disabled button has no focus to take it from the window.
    button->setFocus();
    // Disabled after it was given the focus, so that it has to lose it. The key then goes to the
    // window itself.
    button->setEnabled(false);
    QSignalSpy clicks(button, &QAbstractButton::clicked);
    QTest::keyClick(&window, Qt::Key_Return);
    EXPECT_EQ(clicks.size(), 0);
}

TEST_F(DesktopKeyboardHabitsTest, ShiftF10AsksTheFocusedControlForItsContextMenu)
{
    // With this policy the widget reports a request through the signal counted below instead of
    // calling its context menu handler.
    button->setContextMenuPolicy(Qt::CustomContextMenu);
    QSignalSpy requests(button, &QWidget::customContextMenuRequested);
    button->setFocus();
    QTest::keyClick(button, Qt::Key_F10, Qt::ShiftModifier);
    // Fatal on failure, because the next line reads the first request and an empty list has none.
    ASSERT_EQ(requests.size(), 1);
    EXPECT_TRUE(button->rect().contains(requests.first().first().toPoint())) << "on the control, as the Menu key puts it";

    QTest::keyClick(button, Qt::Key_F10);
    QTest::keyClick(button, Qt::Key_F10, Qt::ControlModifier | Qt::ShiftModifier);
    // The count is still the 1 from Shift+F10; neither of the two later presses may add to it.
    EXPECT_EQ(requests.size(), 1) << "F10 alone is the menu bar's, Ctrl+Shift+F10 no one's";
}

}
