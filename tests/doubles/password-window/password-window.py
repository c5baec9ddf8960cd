#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
# A GTK 3 window titled "Password Window" whose focused field is a password entry holding a secret,
# placed after 700 labels: more elements than a walk of the accessibility tree looks at. GTK 3
# applications are on the accessibility bus whenever it runs.
import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gtk  # noqa: E402

LABELS_AHEAD = 700

window = Gtk.Window(title="Password Window")
window.set_default_size(400, 300)
column = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
for number in range(LABELS_AHEAD):
    column.add(Gtk.Label(label="Label %d" % number))
password = Gtk.Entry()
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
