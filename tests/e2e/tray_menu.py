"""Clicks an item of a program's tray menu the way a tray host does: the
indicator publishes its menu on the session bus (com.canonical.dbusmenu),
and a host sends the item an Event "clicked"."""

from gi.repository import Gio, GLib

_DBUS = ("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus")


def _call(bus, name, path, interface, method, args=None, reply=None):
    return bus.call_sync(name, path, interface, method, args, GLib.VariantType(reply) if reply else None,
                         Gio.DBusCallFlags.NONE, 5000, None).unpack()


def _menu_paths(bus, name, path="/"):
    xml = _call(bus, name, path, "org.freedesktop.DBus.Introspectable", "Introspect", reply="(s)")[0]
    node = Gio.DBusNodeInfo.new_for_xml(xml)
    if any(i.name == "com.canonical.dbusmenu" for i in node.interfaces):
        yield path
    for child in node.nodes:
        yield from _menu_paths(bus, name, path.rstrip("/") + "/" + child.path)


def _items(layout):
    item_id, props, children = layout
    yield item_id, props
    for child in children:
        yield from _items(child)


def click(pid, label):
    """Sends "clicked" to the tray menu item `label` of process `pid`;
    returns False when the process publishes no such item."""
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    names = _call(bus, *_DBUS, "ListNames", reply="(as)")[0]
    for name in names:
        if not name.startswith(":"):
            continue
        try:
            owner = _call(bus, *_DBUS, "GetConnectionUnixProcessID", GLib.Variant("(s)", (name,)), "(u)")[0]
        except GLib.Error:
            continue
        if owner != pid:
            continue
        for path in _menu_paths(bus, name):
            layout = _call(bus, name, path, "com.canonical.dbusmenu", "GetLayout",
                           GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")[1]
            for item_id, props in _items(layout):
                if props.get("label", "").replace("_", "") == label:
                    _call(bus, name, path, "com.canonical.dbusmenu", "Event",
                          GLib.Variant("(isvu)", (item_id, "clicked", GLib.Variant("s", ""), 0)))
                    return True
    return False
