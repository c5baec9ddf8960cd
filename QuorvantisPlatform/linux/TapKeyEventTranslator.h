// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ServerTimeUnwrapper.h"
#include "XInput2Connection.h"

#include <QuorvantisPlatform/tapkey/FunctionKeyInput.h>

#include <bitset>
#include <optional>
#include <vector>

// Turns the raw key and button events of the X server into the tap key's inputs: a press or release
// of the tap key is a `function` input, whether another modifier key is held tracked from the same
// events; every other key, and buttons 1 to 7 (the wheel's steps among them), is `chord`.
class TapKeyEventTranslator {
public:
    // `modifierKeyCodes`: the keys of Shift, Control, Alt and Super (the tap key is left out);
    // `heldKeyCodes`: the keys down when observing began.
    TapKeyEventTranslator(int tapKeyCode, const std::vector<int> &modifierKeyCodes, const std::vector<int> &heldKeyCodes);

    // Nothing for events that are none of the above (other buttons).
    std::optional<FunctionKeyInput> translate(const XInput2RawEvent &event);

private:
    static constexpr std::size_t kKeyCodes = 256;

    int m_tapKeyCode;
    std::bitset<kKeyCodes> m_modifierKeys;
    std::bitset<kKeyCodes> m_heldModifiers;
    ServerTimeUnwrapper m_time;
};
