#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
# A GTK 3 window titled "Late Paste Window" with one focused text entry that, told to paste, fetches
# the clipboard only two seconds later, as a busy application does. It appends each text it fetched
# and inserted, followed by a line feed, to the file named by its one argument.
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

FETCH_DELAY_MS = 2000
received = sys.argv[1]

window = Gtk.Window(title="Late Paste Window")
window.set_default_size(400, 100)
entry = Gtk.Entry()
window.add(entry)


def insert(_clipboard, text):
    if text is None:
        return
    entry.insert_text(text, entry.get_position())
    with open(received, "a", encoding="utf-8") as file:
        file.write(text + "\n")


def fetch():
    Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).request_text(insert)
    return False


def paste_later(field):
    field.stop_emission_by_name("paste-clipboard")
    GLib.timeout_add(FETCH_DELAY_MS, fetch)


entry.connect("paste-clipboard", paste_later)
window.connect("destroy", Gtk.main_quit)
window.show_all()
entry.grab_focus()
Gtk.main()
