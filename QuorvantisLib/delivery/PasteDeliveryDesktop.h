// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class Accessibility;
class ApplicationWorkspace;
class Clipboard;
class KeystrokePoster;
class ModifierState;
class ScreenLock;

// The desktop services a transcript delivery works with. Not owned: each must outlive the engine
// that is given them, and every one must be set before the first delivery.
struct PasteDeliveryDesktop {
    ApplicationWorkspace *workspace = nullptr;
    Clipboard *clipboard = nullptr;
    // Reads the target's focused field before and after the paste, and tells password fields.
    Accessibility *accessibility = nullptr;
    const ScreenLock *screenLock = nullptr;
    const ModifierState *modifiers = nullptr;
    KeystrokePoster *keystrokes = nullptr;
};
