#!/usr/bin/python3
"""Takes a PNG of the built page (frontend/dist) in a WebKitGTK view, with the mock shell standing in for
the application. Usage: xvfb-run -a shoot.py OUT.png [theme] [tab] [action]"""
import http.server, os, socketserver, sys, threading
import gi
gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.1")
from gi.repository import GLib, Gtk, WebKit2

here = os.path.dirname(os.path.abspath(__file__))
dist = os.path.join(here, "..", "..", "dist")
out, theme = sys.argv[1], (sys.argv[2] if len(sys.argv) > 2 else "light")
tab = sys.argv[3] if len(sys.argv) > 3 else "organize"
action = sys.argv[4] if len(sys.argv) > 4 else ""

handler = lambda *a, **k: http.server.SimpleHTTPRequestHandler(*a, directory=dist, **k)
httpd = socketserver.TCPServer(("127.0.0.1", 0), handler)
threading.Thread(target=httpd.serve_forever, daemon=True).start()

manager = WebKit2.UserContentManager()
manager.add_script(WebKit2.UserScript(open(os.path.join(here, "mock-shell.js")).read(),
    WebKit2.UserContentInjectedFrames.TOP_FRAME, WebKit2.UserScriptInjectionTime.START, None, None))
view = WebKit2.WebView.new_with_user_content_manager(manager)
win = Gtk.Window()
win.set_default_size(1400, 900)
win.add(view)
win.show_all()

steps = {
    "analyze": "document.querySelector('.btn-accent.btn-lg').click()",
    "tree": "document.querySelector('.btn-accent.btn-lg').click(); setTimeout(()=>[...document.querySelectorAll('button')].find(b=>b.textContent==='Tree').click(),300)",
    "table": "document.querySelector('.btn-accent.btn-lg').click(); setTimeout(()=>document.querySelector('.plan-table').scrollIntoView(),300)",
    "help": "window.dispatchEvent(new KeyboardEvent('keydown',{key:'?'}))",
    "deorganize": "[...document.querySelectorAll('button')].find(b=>b.textContent.includes('Deorganize')).click()",
}

def snap():
    def done(v, res):
        surface = v.get_snapshot_finish(res)
        surface.write_to_png(out)
        Gtk.main_quit()
    view.get_snapshot(WebKit2.SnapshotRegion.VISIBLE, WebKit2.SnapshotOptions.NONE, None, done)
    return False

def act():
    if tab != "organize":
        view.run_javascript(f"document.querySelector('[data-tab={tab}]').click()", None, None)
    if action:
        GLib.timeout_add(400, lambda: (view.run_javascript(steps[action], None, None), False)[1])
    GLib.timeout_add(2000, snap)
    return False

def loaded(v, event):
    if event == WebKit2.LoadEvent.FINISHED:
        GLib.timeout_add(700, act)

view.connect("load-changed", loaded)
view.load_uri(f"http://127.0.0.1:{httpd.server_address[1]}/?theme={theme}")
GLib.timeout_add(20000, Gtk.main_quit)
Gtk.main()
