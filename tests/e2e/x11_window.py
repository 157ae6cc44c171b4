"""Asks a program's top-level X11 window to close, as a window manager does
when the user clicks the close button (WM_DELETE_WINDOW), through libX11
with ctypes. Used where WebDriver has no way to reach the window frame."""

import ctypes
import ctypes.util
import os

_x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
_x11.XOpenDisplay.restype = ctypes.c_void_p
_x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
_x11.XDefaultRootWindow.restype = ctypes.c_ulong
_x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
_x11.XInternAtom.restype = ctypes.c_ulong
_x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
_x11.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                            ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                            ctypes.POINTER(ctypes.c_uint)]
_x11.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
                                    ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                    ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
                                    ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
_x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
_x11.XFlush.argtypes = [ctypes.c_void_p]
_x11.XFree.argtypes = [ctypes.c_void_p]
_x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

class _Attributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", ctypes.c_ulong), ("class_", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong),
                ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


_x11.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(_Attributes)]
_IS_VIEWABLE = 2
_x11.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]


_CLIENT_MESSAGE = 33
_XA_CARDINAL = 6


def _pid_of(display, window, pid_atom):
    actual_type, actual_format = ctypes.c_ulong(), ctypes.c_int()
    count, after, data = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
    status = _x11.XGetWindowProperty(display, window, pid_atom, 0, 1, 0, _XA_CARDINAL, ctypes.byref(actual_type),
                                     ctypes.byref(actual_format), ctypes.byref(count), ctypes.byref(after),
                                     ctypes.byref(data))
    pid = None
    if status == 0 and data.value and count.value == 1:
        pid = ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))[0]
    if data.value:
        _x11.XFree(data)
    return pid


def _name_of(display, window):
    name = ctypes.c_char_p()
    if not _x11.XFetchName(display, window, ctypes.byref(name)) or not name.value:
        return None
    text = name.value.decode(errors="replace")
    _x11.XFree(name)
    return text


def request_close(pid, title):
    """Sends WM_DELETE_WINDOW to the top-level windows of process `pid`
    titled `title` (not its menus or hidden helper windows); returns how many
    windows were asked."""
    display = _x11.XOpenDisplay(os.environ.get("DISPLAY", "").encode() or None)
    if not display:
        raise RuntimeError("no X display")
    try:
        root = _x11.XDefaultRootWindow(display)
        pid_atom = _x11.XInternAtom(display, b"_NET_WM_PID", 0)
        protocols = _x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
        delete = _x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
        root_ret, parent_ret = ctypes.c_ulong(), ctypes.c_ulong()
        children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        _x11.XQueryTree(display, root, ctypes.byref(root_ret), ctypes.byref(parent_ret), ctypes.byref(children),
                        ctypes.byref(count))
        asked = 0
        for i in range(count.value):
            window = children[i]
            if _pid_of(display, window, pid_atom) != pid or _name_of(display, window) != title:
                continue
            attributes = _Attributes()
            _x11.XGetWindowAttributes(display, window, ctypes.byref(attributes))
            if attributes.map_state != _IS_VIEWABLE or attributes.override_redirect:
                continue
            event = _ClientMessage(type=_CLIENT_MESSAGE, send_event=1, display=display, window=window,
                                   message_type=protocols, format=32)
            event.data[0] = delete
            _x11.XSendEvent(display, window, 0, 0, ctypes.byref(event))
            asked += 1
        if children:
            _x11.XFree(children)
        _x11.XFlush(display)
        return asked
    finally:
        _x11.XCloseDisplay(display)
