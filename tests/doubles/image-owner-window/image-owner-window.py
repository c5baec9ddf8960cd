#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
# A GTK 3 application that copies a 3840x2160 image, as a screenshot tool does: GTK offers it as
# every image type it can write and encodes it anew for each request. Each request is answered
# DELAY_SECONDS late besides, as by a busy application. The image's PNG and BMP encodings, as GTK
# makes them, are written to the folder given as the argument, and "ready" is printed once the
# clipboard is ours.
import os
import sys
import time

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("GdkPixbuf", "2.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GdkPixbuf, GLib, Gtk  # noqa: E402

WIDTH = 3840
HEIGHT = 2160
DELAY_SECONDS = 0.4


def image():
    # Rows of varying bytes compress poorly, so encoding takes as long as a photograph's.
    row = bytes((x * 7 + (x >> 5) * 13) % 251 for x in range(WIDTH * 3))
    rows = b"".join(row[y % 97:] + row[:y % 97] for y in range(HEIGHT))
    return GdkPixbuf.Pixbuf.new_from_bytes(GLib.Bytes.new(rows), GdkPixbuf.Colorspace.RGB, False, 8, WIDTH,
                                           HEIGHT, WIDTH * 3)


def handle(event, _):
    if event.type == Gdk.EventType.SELECTION_REQUEST:
        time.sleep(DELAY_SECONDS)
    Gtk.main_do_event(event)


folder = sys.argv[1]
pixbuf = image()
# GTK saves PNG with compression level 2 for the clipboard.
for kind, keys, values in (("png", ["compression"], ["2"]), ("bmp", [], [])):
    _, data = pixbuf.save_to_bufferv(kind, keys, values)
    with open(os.path.join(folder, "image." + kind), "wb") as out:
        out.write(data)
Gdk.event_handler_set(handle, None)
clipboard = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD)
clipboard.set_image(pixbuf)


def announce():
    print("ready", flush=True)
    return GLib.SOURCE_REMOVE


GLib.idle_add(announce)
Gtk.main()
