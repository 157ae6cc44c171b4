"""Helpers that drive the page the way a user does: find things by their visible text, click them,
type into fields, wait for texts and toasts. Used by the page's end-to-end tests (test_page_*.py)."""

import hashlib
import json
import os
import struct
import time

import webdriver
from harness import AppTestCase, wait_until

# Finds the first element matching `css` whose visible text (trimmed) equals or contains `text`.
FIND_JS = """
const [css, text, exact] = arguments;
const norm = s => (s || '').replace(/\\s+/g, ' ').trim();
return [...document.querySelectorAll(css)].find(el => exact ? norm(el.textContent) === text : norm(el.textContent).includes(text)) || null;
"""

CLICK_JS = """
const [css, text, exact] = arguments;
const norm = s => (s || '').replace(/\\s+/g, ' ').trim();
const el = [...document.querySelectorAll(css)].find(el => exact ? norm(el.textContent) === text : norm(el.textContent).includes(text));
if (!el) return 'missing';
if (el.disabled) return 'disabled';
el.click();
return 'clicked';
"""

# Sets a field's value the way typing does (an input event per change) and, for selects, a change event.
SET_JS = """
const [css, value] = arguments;
const el = document.querySelector(css);
if (!el) return false;
const proto = el.tagName === 'SELECT' ? HTMLSelectElement.prototype : el.tagName === 'TEXTAREA' ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
Object.getOwnPropertyDescriptor(proto, 'value').set.call(el, value);
el.dispatchEvent(new Event(el.tagName === 'SELECT' ? 'change' : 'input', { bubbles: true }));
return true;
"""

TEXT_JS = "return document.body.innerText;"


class PageTestCase(AppTestCase):
    """An AppTestCase with page-level helpers."""

    def js(self, script, *args):
        return self.session.execute(script, *args)

    def body_text(self):
        return self.js(TEXT_JS)

    def wait_text(self, text, timeout=30):
        found = wait_until(lambda: text in self.body_text(), timeout, 0.1)
        self.assertTrue(found, f"the page never showed {text!r}")

    def wait_no_text(self, text, timeout=30):
        gone = wait_until(lambda: text not in self.body_text(), timeout, 0.1)
        self.assertTrue(gone, f"the page kept showing {text!r}")

    def wait_css(self, css, timeout=30, count=1):
        ok = wait_until(lambda: self.js("return document.querySelectorAll(arguments[0]).length;", css) >= count, timeout, 0.1)
        self.assertTrue(ok, f"no {css} appeared")

    def click(self, text, css="button", exact=True, timeout=30):
        outcome = wait_until(lambda: self.js(CLICK_JS, css, text, exact) == "clicked", timeout, 0.1)
        self.assertTrue(outcome, f"could not click {css} {text!r}: {self.js(CLICK_JS.replace('el.click();', ''), css, text, exact)}")

    def click_css(self, css, timeout=30):
        ok = wait_until(lambda: self.js("const el = document.querySelector(arguments[0]); if (!el || el.disabled) return false; el.click(); return true;", css), timeout, 0.1)
        self.assertTrue(ok, f"could not click {css}")

    def set_value(self, css, value):
        self.assertTrue(self.js(SET_JS, css, value), f"no field {css}")

    def tab(self, tab_id):
        self.click_css(f"[data-tab={tab_id}]")

    def key(self, key, ctrl=False):
        self.js("window.dispatchEvent(new KeyboardEvent('keydown', {key: arguments[0], ctrlKey: arguments[1], bubbles: true}));", key, ctrl)

    def toasts(self):
        return self.js("return [...document.querySelectorAll('.toast-title')].map(e => e.textContent);")

    def dismiss_toasts(self):
        """Closes every toast on screen, so a later wait sees only new ones."""
        self.js("document.querySelectorAll('.toast-close').forEach(b => b.click());")
        wait_until(lambda: not self.toasts(), 30, 0.05)

    def wait_toast(self, title, timeout=60):
        ok = wait_until(lambda: title in self.toasts(), timeout, 0.1)
        self.assertTrue(ok, f"no toast {title!r}; toasts: {self.toasts()}")

    def settle(self):
        self.session.execute_async("const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));")

    def screenshots(self, name, sizes=((1040, 680), (1320, 860)), prepare=None):
        """Screenshots of the window at each size, the last one kept; saved as <name>-<width>x<height>.
        `prepare`, when given, runs after each resize: to scroll what is shown back into view."""
        from user_input import resize
        for width, height in sizes:
            resize(self.session, width, height)
            wait_until(lambda: self.js("return window.innerWidth;") == width, 30, 0.05)
            if prepare is not None:
                prepare()
            self.settle()
            self.screenshot(f"{name}-{width}x{height}")

    def timed(self, script, *args):
        """Runs an async page script that calls done(ms)."""
        return self.session.execute_async(script, *args)

    def require(self, cmd, args=None):
        """Calls `cmd`; a command that answers with a placeholder instead of its body fails the test."""
        envelope = self.call(cmd, args)
        error = envelope.get("error")
        if isinstance(error, dict) and "not available yet" in str(error.get("message", "")):
            self.fail(f"{cmd} answered with a placeholder instead of its body")
        return envelope

    def stored(self):
        """The settings file as it stands: {} while there is none."""
        path = self.config_dir / "settings.json"
        return read_json(path) if path.exists() else {}

    def wait_stored(self, key, value):
        ok = wait_for(lambda: self.stored().get(key) == value)
        self.assertTrue(ok, f"settings.json never held {key}={value!r}; it holds {self.stored().get(key)!r}")

    def record_events(self):
        """Keeps every event the shell sends the page in window.__recordedEvents (the page still gets them)."""
        self.js("""
          if (!window.__recordedEvents) {
            window.__recordedEvents = [];
            const previous = window.__ordanexEvent;
            window.__ordanexEvent = (name, payload) => { window.__recordedEvents.push({name, payload}); previous(name, payload); };
          }
        """)

    def recorded(self, name):
        return self.js("return (window.__recordedEvents || []).filter(e => e.name === arguments[0]).map(e => e.payload);", name)

    def restart(self):
        """Quits the program and starts it again on the same home."""
        self.assertTrue(self.end_session(), "the program did not quit")
        capabilities = {"alwaysMatch": {"webkitgtk:browserOptions": {
            "binary": self._app_binary(), "args": ["--automation"] + self.launch_arguments()}}}
        self.session = webdriver.Session(self.client, capabilities)
        self.session.set_timeouts()
        import harness
        self.app_pid = wait_until(lambda: (harness.children_of(self.driver.pid) or [None])[0], 10)
        self.wait_for_bridge()

    def drop_folders(self, folders):
        """Drags `folders` from another window onto the program's and drops them, as a user dragging them
        from the file manager does (drag_source.py moves the real pointer)."""
        import subprocess
        self.session.cmd("POST", "/window/rect", {"x": 300, "y": 20})
        rect = self.session.window_rect()
        source = subprocess.Popen(
            ["/usr/bin/python3", os.path.join(os.path.dirname(__file__), "drag_source.py"),
             str(rect["x"] + rect["width"] // 2), str(rect["y"] + rect["height"] // 2)] + [str(p) for p in folders],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.addCleanup(lambda: source.poll() is None and source.kill())
        self.assertEqual(source.stdout.readline().strip(), "holding")
        source.stdin.write("release\n")
        source.stdin.flush()
        self.assertEqual(source.stdout.readline().strip(), "dropped")
        source.wait(10)

    def _app_binary(self):
        import harness
        return harness.APP


def tree_digest(root):
    """Digest of a folder tree: every file's relative path and content, and every folder."""
    h = hashlib.sha256()
    for folder, dirs, files in sorted(os.walk(root)):
        dirs.sort()
        rel = os.path.relpath(folder, root)
        h.update(b"D" + rel.encode() + b"\0")
        for name in sorted(files):
            path = os.path.join(folder, name)
            h.update(b"F" + os.path.join(rel, name).encode() + b"\0")
            with open(path, "rb") as f:
                h.update(hashlib.sha256(f.read()).digest())
    return h.hexdigest()


def write_jpeg_with_exif(path, date="2021:06:15 10:30:00", color=0x3366CCFF, size=(96, 64)):
    """A small real JPEG (drawn by GdkPixbuf) carrying an EXIF DateTimeOriginal."""
    import gi
    gi.require_version("GdkPixbuf", "2.0")
    from gi.repository import GdkPixbuf
    pixbuf = GdkPixbuf.Pixbuf.new(GdkPixbuf.Colorspace.RGB, False, 8, size[0], size[1])
    pixbuf.fill(color)
    ok, data = pixbuf.save_to_bufferv("jpeg", ["quality"], ["90"])
    assert ok
    # TIFF header (little endian), IFD0 with one entry pointing at the Exif IFD, Exif IFD with DateTimeOriginal.
    value = date.encode() + b"\0"
    ifd0_offset = 8
    exif_ifd_offset = ifd0_offset + 2 + 12 + 4
    value_offset = exif_ifd_offset + 2 + 12 + 4
    tiff = b"II*\0" + struct.pack("<I", ifd0_offset)
    tiff += struct.pack("<H", 1) + struct.pack("<HHII", 0x8769, 4, 1, exif_ifd_offset) + struct.pack("<I", 0)
    tiff += struct.pack("<H", 1) + struct.pack("<HHII", 0x9003, 2, len(value), value_offset) + struct.pack("<I", 0)
    tiff += value
    app1 = b"Exif\0\0" + tiff
    segment = b"\xff\xe1" + struct.pack(">H", len(app1) + 2) + app1
    with open(path, "wb") as f:
        f.write(data[:2] + segment + data[2:])


def read_json(path):
    with open(path) as f:
        return json.load(f)


def wait_for(predicate, timeout=30):
    return wait_until(predicate, timeout, 0.1)


__all__ = ["PageTestCase", "tree_digest", "write_jpeg_with_exif", "read_json", "wait_for", "time"]
