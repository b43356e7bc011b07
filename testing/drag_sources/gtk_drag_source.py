#!/usr/bin/env python3
"""A GTK 3 drag source, as a file manager is one: a 100 x 100 window at X Y whose face offers FILES.

usage: gtk_drag_source.py X Y FILE...

A drag that starts on the window offers the files' file:// URIs (percent-escaped by GLib) as
text/uri-list among five types, so the drop target reads the type list from XdndTypeList. Prints
"ready" once the window is on the screen, "accepted copy" (or another action) each time the window
under the pointer says it takes the drop with another action than before, then "finished copy" (or move/link) when the target took
the drop, or "failed <reason>" when it did not.
"""
import sys

import gi

# The toolkit reads the arguments too and takes only text: it gets none of them.
ARGS = sys.argv[1:]
sys.argv = sys.argv[:1]

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402


def main():
    x, y = int(ARGS[0]), int(ARGS[1])
    uris = [GLib.filename_to_uri(name.encode("utf-8", "surrogateescape"), None) for name in ARGS[2:]]

    window = Gtk.Window(type=Gtk.WindowType.POPUP)
    window.move(x, y)
    window.set_default_size(100, 100)
    face = Gtk.EventBox()
    window.add(face)

    names = ["x-special/gnome-icon-list", "text/uri-list", "UTF8_STRING", "text/plain", "STRING"]
    targets = [Gtk.TargetEntry.new(name, 0, index) for index, name in enumerate(names)]
    face.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, targets, Gdk.DragAction.COPY | Gdk.DragAction.MOVE)

    def data_get(_widget, _context, data, info, _time):
        if names[info] == "text/uri-list":
            data.set_uris(uris)
        else:
            data.set_text("\n".join(uris), -1)

    def drag_end(_widget, context):
        if not failed:
            action = context.get_selected_action()
            print("finished", action.value_nicks[0] if action else "none", flush=True)
        GLib.idle_add(Gtk.main_quit)

    failed = []

    def drag_failed(_widget, _context, result):
        failed.append(result)
        print("failed", result.value_nick, flush=True)
        return True

    def drag_begin(_widget, context):
        def changed(ctx, action):
            if action:
                print("accepted", action.value_nicks[0], flush=True)

        context.connect("action-changed", changed)

    face.connect("drag-begin", drag_begin)
    face.connect("drag-data-get", data_get)
    face.connect("drag-end", drag_end)
    face.connect("drag-failed", drag_failed)
    window.connect("map-event", lambda *_: print("ready", flush=True))
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()
