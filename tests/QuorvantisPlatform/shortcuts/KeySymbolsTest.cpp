// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisPlatform/shortcuts/KeySymbols.h>

#include <gtest/gtest.h>

#include <X11/keysym.h>

// Checks the translation between Qt keys and X11 keysyms in both directions, first for single keys
// and then for whole chords with modifiers. Keys that have no counterpart must give an empty
// optional, and a chord built on such a key is refused as a whole.
TEST(KeySymbols, KeysConvertBothWays)
{
    // Letters pair with the lower-case keysym, since Shift travels as a modifier and not as a
    // different symbol.
    struct Case {
        Qt::Key key;
        quint32 keysym;
    } const cases[] = {
        {Qt::Key_F1, XK_F1},
        {Qt::Key_F5, XK_F5},
        {Qt::Key_F35, XK_F35},
        {Qt::Key_A, XK_a},
        {Qt::Key_K, XK_k},
        {Qt::Key_Z, XK_z},
        {Qt::Key_0, XK_0},
        {Qt::Key_9, XK_9},
        {Qt::Key_Comma, XK_comma},
        {Qt::Key_Slash, XK_slash},
        {Qt::Key_BracketLeft, XK_bracketleft},
        {Qt::Key_QuoteLeft, XK_grave},
        {Qt::Key_Space, XK_space},
        {Qt::Key_Home, XK_Home},
        {Qt::Key_PageDown, XK_Next},
        {Qt::Key_Left, XK_Left},
        {Qt::Key_Delete, XK_Delete},
        {Qt::Key_Return, XK_Return},
    };
    for (const Case &item : cases) {
        SCOPED_TRACE(item.keysym);
        EXPECT_EQ(keysymForQtKey(item.key), item.keysym);
        EXPECT_EQ(qtKeyForKeysym(item.keysym), item.key);
    }
}

TEST(KeySymbols, KeysNoShortcutUsesHaveNoCounterpart)
{
    for (const Qt::Key key : {Qt::Key_Control, Qt::Key_Shift, Qt::Key_Alt, Qt::Key_Meta, Qt::Key_CapsLock,
             Qt::Key_VolumeUp, Qt::Key_unknown})
        EXPECT_EQ(keysymForQtKey(key), std::nullopt) << key;
    // Zero is the X11 value for no symbol and must not turn into a key.
    for (const quint32 keysym : {quint32(XK_Control_L), quint32(XK_Num_Lock), quint32(XK_eacute), 0u})
        EXPECT_EQ(qtKeyForKeysym(keysym), std::nullopt) << keysym;
}

TEST(KeySymbols, ModifiersTravelWithTheKey)
{
    // All four modifiers together must equal kModifierMask, so a bit added to the mask or lost
    // from the conversion breaks the comparison.
    const QKeyCombination chord(Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier, Qt::Key_K);
    const std::optional<KeyCombination> combination = keyCombinationFromQt(chord);
    ASSERT_TRUE(combination);
    EXPECT_EQ(*combination, (KeyCombination{XK_k, KeyCombination::kModifierMask}));
    EXPECT_EQ(qtKeyCombination(*combination), chord);
    EXPECT_EQ(keyCombinationFromQt(QKeyCombination(Qt::KeypadModifier, Qt::Key_F5)), (KeyCombination{XK_F5, 0}))
        << "modifiers a grab cannot tell apart are left out";
    // Control is valid as a modifier here, but the key itself has no keysym.
    EXPECT_EQ(keyCombinationFromQt(QKeyCombination(Qt::ControlModifier, Qt::Key_Control)), std::nullopt);
}
