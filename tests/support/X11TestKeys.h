// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisPlatform/linux/X11Display.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

// Plays the user's hands: presses and releases keys through XTEST on a connection of its own.
class X11TestKeys {
public:
    X11TestKeys()
        : m_display(openX11Display())
    {
    }

    bool isOpen() const { return m_display != nullptr; }
    void press(unsigned long keysym) { send(keysym, True); }
    void release(unsigned long keysym) { send(keysym, False); }
    void tap(unsigned long keysym)
    {
        press(keysym);
        release(keysym);
    }

    // Chooses in the focused picker the entry `below` entries under the current one: Alt+Down opens
    // its list on the current entry, Down moves, Return chooses.
    void choosePickerEntry(int below)
    {
        press(XK_Alt_L);
        tap(XK_Down);
        release(XK_Alt_L);
        for (int step = 0; step < below; ++step)
            tap(XK_Down);
        tap(XK_Return);
    }

private:
    void send(unsigned long keysym, int down)
    {
        XTestFakeKeyEvent(m_display.get(), XKeysymToKeycode(m_display.get(), keysym), down, CurrentTime);
        XSync(m_display.get(), False);
    }

    X11DisplayPointer m_display;
};
