// SPDX-License-Identifier: GPL-3.0-or-later
#include "X11KeystrokePoster.h"

#include <QtDebug>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <array>
#include <utility>

std::unique_ptr<X11KeystrokePoster> X11KeystrokePoster::create(const ModifierState &modifiers)
{
    X11DisplayPointer display = openX11Display();
    if (!display) {
        qWarning("Keystroke poster: no X display");
        return nullptr;
    }
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    const bool hasXTest = XTestQueryExtension(display.get(), &eventBase, &errorBase, &major, &minor);
    if (!hasXTest)
        qWarning("Keystroke poster: the X server has no XTEST extension");
    return std::unique_ptr<X11KeystrokePoster>(new X11KeystrokePoster(std::move(display), hasXTest, modifiers));
}

X11KeystrokePoster::X11KeystrokePoster(X11DisplayPointer display, bool hasXTest, const ModifierState &modifiers)
    : m_display(std::move(display))
    , m_hasXTest(hasXTest)
    , m_modifiers(modifiers)
{
}

bool X11KeystrokePoster::postPaste()
{
    return postKey(XK_v, true);
}

bool X11KeystrokePoster::postReturn(bool withControl)
{
    return postKey(XK_Return, withControl);
}

bool X11KeystrokePoster::postKey(unsigned long keysym, bool withControl)
{
    if (!m_hasXTest)
        return false;
    Display *display = m_display.get();
    refreshKeyboardMapping();
    const KeyCode control = XKeysymToKeycode(display, XK_Control_L);
    const KeyCode key = XKeysymToKeycode(display, keysym);
    if (key == 0 || (withControl && control == 0))
        return false;

    // Pressing a Control key the user already holds and then releasing it would lift the user's own
    // key; we only release what we pressed.
    bool pressControl = false;
    if (withControl) {
        const std::optional<Modifiers> held = m_modifiers.current();
        pressControl = !(held && held->testFlag(Modifier::control));
    }
    // Any other modifier the user holds (a Shift would make Ctrl+Shift+V) is lifted for the
    // shortcut and pressed again afterwards.
    const std::vector<KeyCode> lifted = heldModifierKeys(withControl ? ControlMapIndex : -1);
    for (const KeyCode held : lifted)
        XTestFakeKeyEvent(display, held, False, CurrentTime);
    if (pressControl)
        XTestFakeKeyEvent(display, control, True, CurrentTime);
    XTestFakeKeyEvent(display, key, True, CurrentTime);
    XTestFakeKeyEvent(display, key, False, CurrentTime);
    if (pressControl)
        XTestFakeKeyEvent(display, control, False, CurrentTime);
    for (const KeyCode held : lifted)
        XTestFakeKeyEvent(display, held, True, CurrentTime);
    XSync(display, False);
    return true;
}

// The keys, now down, that act as a modifier other than `kept` (a modifier map index, or -1).
// Caps Lock and Num Lock are locks, not held keys, and are left alone.
std::vector<KeyCode> X11KeystrokePoster::heldModifierKeys(int kept)
{
    Display *display = m_display.get();
    std::array<char, 32> down{};
    XQueryKeymap(display, down.data());
    XModifierKeymap *map = XGetModifierMapping(display);
    std::vector<KeyCode> held;
    if (!map)
        return held;
    for (int modifier = ShiftMapIndex; modifier <= Mod5MapIndex; ++modifier) {
        if (modifier == kept || modifier == LockMapIndex || modifier == Mod2MapIndex)
            continue;
        for (int i = 0; i < map->max_keypermod; ++i) {
            const KeyCode code = map->modifiermap[modifier * map->max_keypermod + i];
            if (code != 0 && (down[code / 8] & (1 << (code % 8))) && std::ranges::find(held, code) == held.end())
                held.push_back(code);
        }
    }
    XFreeModifiermap(map);
    return held;
}

// Xlib keeps a copy of the keyboard mapping; a layout switched since we last looked announces itself
// with MappingNotify events, which are the only events this connection receives.
void X11KeystrokePoster::refreshKeyboardMapping()
{
    Display *display = m_display.get();
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MappingNotify)
            XRefreshKeyboardMapping(&event.xmapping);
    }
}
