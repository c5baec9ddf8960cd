// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Makes the handlers of addresses, schemes and folders the tests' own for this process and every
// program it starts, before anything else runs (tests/support/TestMain.cpp): no test hands a URL,
// a callback of the application's scheme or a folder to whatever program the machine has for it.
//
// Why: the application opens addresses with QDesktopServices, which runs xdg-open; the sign-in
// browser double opens its callback with xdg-open too. xdg-open asks the desktop's opener (GNOME's
// gio, KDE's kde-open) when it recognises one, else xdg-mime, and falls back on BROWSER and a list
// of known browsers only when those name nothing. xdg-mime reads mimeapps.list in XDG_CONFIG_HOME,
// then in each of XDG_CONFIG_DIRS, then in the data folders, then the desktop entries installed
// under XDG_DATA_HOME and XDG_DATA_DIRS. On a desktop with a browser installed, /usr/share names
// it for https, and the user's ~/.config/mimeapps.list may name anything: a test that set only
// BROWSER started the real browser instead of its double. So here:
//   - the variables by which xdg-open recognises a desktop are removed: the test desktop
//     (scripts/ci-services) is a bare X server, whatever desktop the tests were started from;
//   - tests/support/desktop-handlers comes first in XDG_CONFIG_DIRS: its mimeapps.list sends http,
//     https, mailto, the application's scheme and folders to org.example.NoHandler, which opens
//     nothing and fails, and outranks every list and entry of the system;
//   - the same folder comes last in XDG_DATA_DIRS, where that entry is found (last, so that the
//     system's folders keep their place for everything else);
//   - BROWSER is `false`, so that nothing else reaches a browser through xdg-open's last resort.
// Only the XDG_CONFIG_HOME an application is started with reads before those: ApplicationProcess
// gives each application an empty one of its own, and a test that opens something routes it to
// its own double there, in a mimeapps.list naming an entry in its XDG_DATA_HOME/applications
// (HostedAccountEndToEndTest's browser sign-in).
void useTestDesktopHandlers();
