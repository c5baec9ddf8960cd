// SPDX-License-Identifier: GPL-3.0-or-later
#include "KeySymbols.h"

#include <X11/keysym.h>

#include <array>
#include <utility>

namespace {
// Keys whose Qt value and keysym differ by more than an offset.
constexpr std::array<std::pair<Qt::Key, quint32>, 20> kNamedKeys{{
    {Qt::Key_Escape, XK_Escape},
    {Qt::Key_Tab, XK_Tab},
    {Qt::Key_Backspace, XK_BackSpace},
    {Qt::Key_Return, XK_Return},
    {Qt::Key_Enter, XK_KP_Enter},
    {Qt::Key_Insert, XK_Insert},
    {Qt::Key_Delete, XK_Delete},
    {Qt::Key_Pause, XK_Pause},
    {Qt::Key_Print, XK_Print},
    {Qt::Key_Home, XK_Home},
    {Qt::Key_End, XK_End},
    {Qt::Key_Left, XK_Left},
    {Qt::Key_Up, XK_Up},
    {Qt::Key_Right, XK_Right},
    {Qt::Key_Down, XK_Down},
    {Qt::Key_PageUp, XK_Prior},
    {Qt::Key_PageDown, XK_Next},
    {Qt::Key_Space, XK_space},
    {Qt::Key_Menu, XK_Menu},
    {Qt::Key_Help, XK_Help},
}};

// Both directions share this range: in Qt and in X the values run without a gap from F1 to F35, so
// an offset from F1 converts them. F5 is offset 4 on either side.
constexpr int kFunctionKeys = 35;

// Read in both directions, so a modifier added here is converted both ways. It also needs a bit in
// KeyCombination::kModifierMask, or ShortcutStore refuses the file that holds it.
constexpr std::array<std::pair<Qt::KeyboardModifier, quint32>, 4> kModifiers{{
    {Qt::ShiftModifier, KeyCombination::shift},
    {Qt::ControlModifier, KeyCombination::control},
    {Qt::AltModifier, KeyCombination::alt},
    {Qt::MetaModifier, KeyCombination::super},
}};

bool isLetter(int value, int first)
{
    return value >= first && value < first + 26;
}

// Printable ASCII other than letters: Qt's key value is the keysym.
bool isAsciiSymbol(int value)
{
    // Space (0x20) is left out here and found in kNamedKeys instead.
    return value > 0x20 && value <= 0x7e && !isLetter(value, 'A') && !isLetter(value, 'a');
}
}

std::optional<quint32> keysymForQtKey(Qt::Key key)
{
    const int value = int(key);
    if (value >= Qt::Key_F1 && value < Qt::Key_F1 + kFunctionKeys)
        return XK_F1 + quint32(value - Qt::Key_F1);
    // Qt names a letter key by its capital, so Key_A (0x41) becomes the keysym 0x61.
    if (isLetter(value, 'A'))
        return quint32(value - 'A' + 'a');
    if (isAsciiSymbol(value))
        return quint32(value);
    for (const auto &[named, keysym] : kNamedKeys) {
        if (named == key)
            return keysym;
    }
    return std::nullopt;
}

std::optional<Qt::Key> qtKeyForKeysym(quint32 keysym)
{
    if (keysym >= XK_F1 && keysym < XK_F1 + kFunctionKeys)
        return Qt::Key(Qt::Key_F1 + int(keysym - XK_F1));
    if (isLetter(int(keysym), 'a'))
        return Qt::Key(int(keysym) - 'a' + 'A');
    // Capital keysyms are accepted too, so 0x41 and 0x61 both give Key_A. The way back gives 0x61
    // only.
    if (isLetter(int(keysym), 'A'))
        return Qt::Key(keysym);
    if (isAsciiSymbol(int(keysym)))
        return Qt::Key(keysym);
    for (const auto &[key, named] : kNamedKeys) {
        if (named == keysym)
            return key;
    }
    return std::nullopt;
}

std::optional<KeyCombination> keyCombinationFromQt(QKeyCombination chord)
{
    const std::optional<quint32> keysym = keysymForQtKey(chord.key());
    if (!keysym)
        return std::nullopt;
    // Ctrl+Shift+A becomes the keysym 0x61 with the modifiers 4 | 1 = 5. A Qt modifier that is not
    // in kModifiers, such as the keypad flag, is dropped.
    KeyCombination combination{*keysym, 0};
    for (const auto &[qtModifier, modifier] : kModifiers) {
        if (chord.keyboardModifiers().testFlag(qtModifier))
            combination.modifiers |= modifier;
    }
    return combination;
}

std::optional<QKeyCombination> qtKeyCombination(const KeyCombination &combination)
{
    // Only the keysym can make this fail; modifier bits outside kModifiers are ignored.
    const std::optional<Qt::Key> key = qtKeyForKeysym(combination.keysym);
    if (!key)
        return std::nullopt;
    Qt::KeyboardModifiers modifiers;
    for (const auto &[qtModifier, modifier] : kModifiers) {
        if (combination.modifiers & modifier)
            modifiers |= qtModifier;
    }
    return QKeyCombination(modifiers, *key);
}
