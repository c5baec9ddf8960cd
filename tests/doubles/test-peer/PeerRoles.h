// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The roles of the test peer. Each prints "ready" once the desktop can see it, then serves until
// the peer is killed; the return value is the exit status.
int observeKeys();
int grabKey(const char *keysymName);
int ownClipboard(int count, char **arguments);
int serveScreenSaver(int argc, char **argv, bool active);
int serveSettingsPortal(int argc, char **argv, bool answers);
int serveLogind(int argc, char **argv);

// Prints one line at once, for the test that reads it.
void announce(const char *line);
