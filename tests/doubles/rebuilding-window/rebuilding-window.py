#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
# A GTK 3 window titled "Rebuilding Window" whose focused text field sits after a panel that throws
# its labels away and makes new ones every few milliseconds: its accessibility tree changes all
# the while it is read, and it tells every change on the accessibility bus. GTK 3 applications are
# on the accessibility bus whenever it runs.
import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402

LABELS = 40
REBUILD_MILLISECONDS = 100

window = Gtk.Window(title="Rebuilding Window")
window.set_default_size(400, 300)
column = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
panel = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
column.add(panel)
field = Gtk.Entry()
field.set_text("the field's text")
column.add(field)
scrolled = Gtk.ScrolledWindow()
scrolled.add(column)
window.add(scrolled)
generation = 0


def rebuild():
    global generation
    generation += 1
    for label in panel.get_children():
        label.destroy()
    for number in range(LABELS):
        label = Gtk.Label(label="Label %d.%d" % (generation, number))
        panel.add(label)
        label.show()
    return GLib.SOURCE_CONTINUE


window.connect("destroy", Gtk.main_quit)
window.show_all()
field.grab_focus()
GLib.timeout_add(REBUILD_MILLISECONDS, rebuild)
Gtk.main()
