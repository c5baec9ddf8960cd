// SPDX-License-Identifier: GPL-3.0-or-later
#include "TapKeyEventTranslator.h"

#include <X11/extensions/XI2.h>

namespace {
// Turns raw key and button events into tap-key inputs, with modifier state kept in bitsets indexed
// by key code. The constructor seeds the held set and translate() updates it afterwards, so events
// must be passed in the order they happened. Codes outside 0 to 255 are turned away before they
// index a bitset.
bool isKeyCode(int code)
{
    return code >= 0 && code < 256;
}
}

TapKeyEventTranslator::TapKeyEventTranslator(
    int tapKeyCode, const std::vector<int> &modifierKeyCodes, const std::vector<int> &heldKeyCodes)
    : m_tapKeyCode(tapKeyCode)
{
    for (const int code : modifierKeyCodes) {
        if (isKeyCode(code) && code != tapKeyCode)
            m_modifierKeys.set(std::size_t(code));
    }
    for (const int code : heldKeyCodes) {
        if (isKeyCode(code))
            m_heldModifiers.set(std::size_t(code));
    }
    // Drops held keys that are no modifiers, and the tap key itself.
    m_heldModifiers &= m_modifierKeys;
}

std::optional<FunctionKeyInput> TapKeyEventTranslator::translate(const XInput2RawEvent &event)
{
    switch (event.type) {
    case XI_RawKeyPress:
    case XI_RawKeyRelease: {
        const bool down = event.type == XI_RawKeyPress;
        if (event.detail == m_tapKeyCode)
            return FunctionKeyInput::function(down, m_heldModifiers.any(), m_time.seconds(event.serverTime));
        // The result is dropped; the call lets the unwrapper see this event's time too.
        m_time.seconds(event.serverTime);
        if (isKeyCode(event.detail) && m_modifierKeys.test(std::size_t(event.detail)))
            m_heldModifiers.set(std::size_t(event.detail), down);
        return FunctionKeyInput::chord();
    }
    case XI_RawButtonPress:
    case XI_RawButtonRelease:
        if (event.detail < 1 || event.detail > 7)
            return std::nullopt;
        m_time.seconds(event.serverTime);
        return FunctionKeyInput::chord();
    default:
        return std::nullopt;
    }
}
