"""A drag source in a process of its own: a small GTK window offering the
given paths as a file URI list, and a pointer (XTest) that presses on it
and carries the drag to (x, y), as a user dragging files from the file
manager does.

  drag_source.py X Y PATH...

It prints "holding" once the pointer rests at (x, y) with the drag, keeps
it there (moving by a pixel now and then, as a hand does) until a line
"release" arrives on standard input, releases, and prints "dropped" when the
drag has ended.
"""

import ctypes
import ctypes.util
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

_x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
_xtst = ctypes.CDLL(ctypes.util.find_library("Xtst") or "libXtst.so.6")
_x11.XOpenDisplay.restype = ctypes.c_void_p
_x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
_x11.XFlush.argtypes = [ctypes.c_void_p]
_xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
_xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]


def main():
    target_x, target_y = int(sys.argv[1]), int(sys.argv[2])
    uris = [GLib.filename_to_uri(p, None) for p in sys.argv[3:]]
    display = _x11.XOpenDisplay(None)

    window = Gtk.Window(title="drag source")
    window.move(0, 0)
    window.set_default_size(160, 160)
    box = Gtk.EventBox()
    box.add(Gtk.Label(label="files"))
    window.add(box)
    box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY)
    box.drag_source_add_uri_targets()
    box.connect("drag-data-get", lambda w, ctx, data, info, time: data.set_uris(uris))

    def finished(*_):
        print("dropped", flush=True)
        Gtk.main_quit()

    box.connect("drag-end", finished)

    # The pointer's path: press on the source, move past the drag threshold,
    # travel to the target in steps (GTK reads each position).
    path = [(80, 80, None), (80, 80, True)]
    path += [(80 + i * 4, 80 + i * 4, None) for i in range(1, 8)]
    steps = 25
    for i in range(1, steps + 1):
        path.append((108 + (target_x - 108) * i // steps, 108 + (target_y - 108) * i // steps, None))
    path.append((target_x, target_y, None))
    released = []
    wiggle = [0]

    def step():
        if path:
            x, y, button = path.pop(0)
            _xtst.XTestFakeMotionEvent(display, -1, x, y, 0)
            if button is not None:
                _xtst.XTestFakeButtonEvent(display, 1, 1 if button else 0, 0)
            _x11.XFlush(display)
            return True
        if not released:
            if wiggle[0] == 0:
                print("holding", flush=True)
            wiggle[0] += 1
            _xtst.XTestFakeMotionEvent(display, -1, target_x + wiggle[0] % 2, target_y, 0)
            _x11.XFlush(display)
            return True
        _xtst.XTestFakeMotionEvent(display, -1, target_x, target_y, 0)
        _xtst.XTestFakeButtonEvent(display, 1, 0, 0)
        _x11.XFlush(display)
        return False

    def on_input(channel, condition):
        line = sys.stdin.readline()
        if line.strip() == "release" or not line:
            released.append(True)
            return False
        return True

    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT,
                      GLib.IOCondition.IN | GLib.IOCondition.HUP, on_input)
    window.connect("map-event", lambda *a: GLib.timeout_add(300, lambda: GLib.timeout_add(40, step) and False))
    GLib.timeout_add_seconds(60, Gtk.main_quit)  # never hang a test
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()
