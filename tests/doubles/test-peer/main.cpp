// SPDX-License-Identifier: GPL-3.0-or-later
// A second desktop client for the integration tests, one role per run:
//   keys                     maps a focused window and prints "down <keysym>" / "up <keysym>" per key
//   grab KEYSYM              grabs the key on the root window with any modifiers, as another
//                            application's hot key, and prints "down <keysym>" / "up <keysym>"
//   clipboard TYPE=DATA...   owns the clipboard with these types and prints "request <target>" per
//                            request; TYPE! is offered but never delivered, ? is an atom that
//                            names nothing
//   screensaver on|off       serves org.freedesktop.ScreenSaver.GetActive on the session bus
//   portal answering|silent KEY=VALUE...
//                            serves the XDG Settings portal's Read with these settings
//                            (color-scheme, contrast, enable-animations, high-contrast), or never
//                            answers; each KEY=VALUE line on standard input changes one, sends
//                            SettingChanged and prints "changed"
//   logind                   owns org.freedesktop.login1 on the session bus; each "sleep" or "wake"
//                            line on standard input sends PrepareForSleep(true or false) and
//                            prints "sent"
#include "PeerRoles.h"

#include <cstring>

int main(int argc, char **argv)
{
    const auto role = [&](const char *name) { return argc >= 2 && std::strcmp(argv[1], name) == 0; };
    if (role("keys"))
        return observeKeys();
    if (role("grab") && argc >= 3)
        return grabKey(argv[2]);
    if (role("clipboard"))
        return ownClipboard(argc - 2, argv + 2);
    if (role("screensaver") && argc >= 3)
        return serveScreenSaver(argc, argv, std::strcmp(argv[2], "on") == 0);
    if (role("portal") && argc >= 3)
        return serveSettingsPortal(argc, argv, std::strcmp(argv[2], "answering") == 0);
    if (role("logind"))
        return serveLogind(argc, argv);
    return 2;
}
