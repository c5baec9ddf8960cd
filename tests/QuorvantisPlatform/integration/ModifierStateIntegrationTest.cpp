// SPDX-License-Identifier: GPL-3.0-or-later
#include <tests/support/X11TestKeys.h>

#include <QuorvantisPlatform/linux/X11ModifierState.h>

#include <X11/keysym.h>

#include <gtest/gtest.h>

#include <ostream>

namespace {
// Presses one key per row of kCases and checks what X11ModifierState reports before, during and
// after. Rows that expect an empty set are the lock keys, which must never count as held
// modifiers.
struct ModifierCase {
    const char *name;
    unsigned long keysym;
    Modifiers expected;
};

// Test names and failures show the row's name, not its bytes.
void PrintTo(const ModifierCase &row, std::ostream *out)
{
    *out << row.name;
}

const ModifierCase kCases[] = {
    { "shift", XK_Shift_L, Modifier::shift },
    { "control", XK_Control_R, Modifier::control },
    { "alt", XK_Alt_L, Modifier::alt },
    { "super", XK_Super_L, Modifier::super },
    { "altGr", XK_ISO_Level3_Shift, Modifier::altGr },
    { "capsLock", XK_Caps_Lock, {} },
    { "numLock", XK_Num_Lock, {} },
};

class HeldModifier : public testing::TestWithParam<ModifierCase> { };

TEST_P(HeldModifier, CountsOnlyShortcutModifiers)
{
    const std::unique_ptr<X11ModifierState> state = X11ModifierState::create();
    ASSERT_TRUE(state) << "needs an X display (scripts/ci-services)";
    X11TestKeys hands;
    // A key left down by an earlier test would show here, before this row presses its own.
    EXPECT_EQ(state->current(), Modifiers());

    hands.press(GetParam().keysym);
    EXPECT_EQ(state->current(), GetParam().expected);
    hands.release(GetParam().keysym);
    // Caps Lock and Num Lock stay on after their key comes up: still nothing counts.
    EXPECT_EQ(state->current(), Modifiers());
    // An empty expected set marks a lock row: the press above switched the lock on, and this tap
    // switches it off for later tests.
    if (GetParam().expected == Modifiers())
        hands.tap(GetParam().keysym);
}

// The row's name becomes the last part of the test's name, so it must be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(X11ModifierState, HeldModifier, testing::ValuesIn(kCases),
    [](const auto &info) { return std::string(info.param.name); });
}
