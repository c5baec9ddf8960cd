#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
# A GTK 3 window titled "Password Window" whose focused field is a password entry holding a secret,
# placed after 700 labels: more elements than a walk of the accessibility tree looks at. GTK 3
# applications are on the accessibility bus whenever it runs.
#
# With --slow-role, the entry is busy right after anyone took the clipboard, as a paste does before
# its keystroke: the next time it is asked for its role on the accessibility bus, it answers 0.6 s
# late.
import sys
import time

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402

LABELS_AHEAD = 700
ROLE_DELAY_SECONDS = 0.6
busy = False


class BusyAccessible(Gtk.EntryAccessible):
    def do_get_role(self):
        global busy
        if busy:
            busy = False
            time.sleep(ROLE_DELAY_SECONDS)
        return Gtk.EntryAccessible.do_get_role(self)


class BusyEntry(Gtk.Entry):
    pass


BusyEntry.set_accessible_type(BusyAccessible)


def turn_busy(*_):
    global busy
    busy = True


window = Gtk.Window(title="Password Window")
window.set_default_size(400, 300)
column = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
for number in range(LABELS_AHEAD):
    column.add(Gtk.Label(label="Label %d" % number))
password = Gtk.Entry()
if "--slow-role" in sys.argv:
    password = BusyEntry()
    Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).connect("owner-change", turn_busy)
password.set_visibility(False)
password.set_text("hunter2")
column.add(password)
scrolled = Gtk.ScrolledWindow()
scrolled.add(column)
window.add(scrolled)
window.connect("destroy", Gtk.main_quit)
window.show_all()
password.grab_focus()
Gtk.main()
