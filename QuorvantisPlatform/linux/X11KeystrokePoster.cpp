// SPDX-License-Identifier: GPL-3.0-or-later
#include "X11KeystrokePoster.h"

#include <QtDebug>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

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
    if (pressControl)
        XTestFakeKeyEvent(display, control, True, CurrentTime);
    XTestFakeKeyEvent(display, key, True, CurrentTime);
    XTestFakeKeyEvent(display, key, False, CurrentTime);
    if (pressControl)
        XTestFakeKeyEvent(display, control, False, CurrentTime);
    XSync(display, False);
    return true;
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
