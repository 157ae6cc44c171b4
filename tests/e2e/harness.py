"""The end-to-end harness: the real program on a temporary home, driven
through WebKitWebDriver.

Each test case gets a fresh home (XDG folders inside it), a launch folder,
its own WebKitWebDriver and its own program. `run.py` sets APP, DRIVER and
ARTIFACTS before the tests load; it saves a screenshot of each failing case.
"""

import json
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import unittest

import webdriver

APP = None
DRIVER = None
ARTIFACTS = None

# Resolves with the shell's envelope text, parsed by the caller.
CALL_SCRIPT = """
const [cmd, args, done] = arguments;
window.webkit.messageHandlers.ordanex.postMessage({cmd, args})
  .then(reply => done(reply), error => done(JSON.stringify({rejected: String(error)})));
"""

# Waits for two animation frames, so a screenshot shows the current state.
SETTLE_SCRIPT = """
const done = arguments[arguments.length - 1];
requestAnimationFrame(() => requestAnimationFrame(() => done(true)));
"""


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def children_of(pid):
    """Process ids whose parent is `pid`."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[1]) == pid:
            found.append(int(entry))
    return found


def alive(pid):
    """Whether any thread of process `pid` still runs. The first thread turns into a zombie while the others
    are still ending, and until the last one has ended the process keeps its files open and its locks (the
    watch lock among them): only then has it ended for another start."""
    try:
        threads = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return False
    for thread in threads:
        try:
            with open(f"/proc/{pid}/task/{thread}/stat") as f:
                state = f.read().rsplit(")", 1)[1].split()[0]
        except OSError:
            continue
        if state not in ("Z", "X"):
            return True
    return False


def driver_ready(driver, client):
    """Whether the WebKitWebDriver process `driver` runs and its `client` says it is ready."""
    if driver.poll() is not None:
        return False
    try:
        return client.status().get("ready", True)
    except OSError:
        return False


def wait_until(predicate, timeout, step=0.05):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    return predicate()


class AppTestCase(unittest.TestCase):
    """Starts the program for each test; `self.session` drives its window."""

    # Settings written to settings.json before the start (None: no file).
    settings = None

    def launch_arguments(self):
        return [str(self.launch_folder)]

    def make_launch_folder(self, folder):
        """Fills the launch folder; a test overrides it for its own files."""
        (folder / "notes.txt").write_text("hello")

    def driver_log_path(self):
        """Where WebKitWebDriver's output goes; a test that watches the whole home keeps it elsewhere."""
        return self.home / "driver.log"

    def setUp(self):
        from pathlib import Path
        self.home = Path(tempfile.mkdtemp(prefix="ordanex-e2e-"))
        self.launch_folder = self.home / "Launch Folder"
        self.launch_folder.mkdir()
        self.make_launch_folder(self.launch_folder)
        self.config_dir = self.home / ".config" / "com.vindrel.ordanex"
        self.sessions_dir = self.home / ".local" / "share" / "com.vindrel.ordanex" / "sessions"
        if self.settings is not None:
            self.config_dir.mkdir(parents=True)
            (self.config_dir / "settings.json").write_text(json.dumps(self.settings))
        env = dict(os.environ)
        env.update({
            "HOME": str(self.home),
            "XDG_CONFIG_HOME": str(self.home / ".config"),
            "XDG_DATA_HOME": str(self.home / ".local" / "share"),
            "XDG_STATE_HOME": str(self.home / ".local" / "state"),
            "XDG_CACHE_HOME": str(self.home / ".cache"),
            "WEBKIT_A11Y_BUS_ADDRESS": "",
            "GTK_A11Y": "none",
            "NO_AT_BRIDGE": "1",
        })
        self.env = env
        self.port = free_port()
        self.driver_log = open(self.driver_log_path(), "wb")
        self.driver = subprocess.Popen([DRIVER, f"--port={self.port}", "--host=127.0.0.1"], env=env,
                                       stdout=self.driver_log, stderr=subprocess.STDOUT)
        self.addCleanup(self._stop)
        self.client = webdriver.Client(self.port)
        ready = wait_until(lambda: self._driver_ready(), 20)
        self.assertTrue(ready, "WebKitWebDriver did not start")
        capabilities = {"alwaysMatch": {"webkitgtk:browserOptions": {
            "binary": APP, "args": ["--automation"] + self.launch_arguments()}}}
        self.started = time.monotonic()
        self.session = webdriver.Session(self.client, capabilities)
        self.session.set_timeouts()
        self.app_pid = wait_until(lambda: (children_of(self.driver.pid) or [None])[0], 10)
        self.wait_for_bridge()

    def _driver_ready(self):
        return driver_ready(self.driver, self.client)

    def wait_for_bridge(self):
        ok = wait_until(lambda: self.session.execute(
            "return document.readyState === 'complete' && !!(window.webkit && window.webkit.messageHandlers"
            " && window.webkit.messageHandlers.ordanex);"), 30, 0.1)
        self.assertTrue(ok, "the page did not load with its bridge")

    # --- Talking to the program -------------------------------------------

    def call(self, cmd, args=None):
        """The parsed envelope of one page call; a reply that came in parts is put together, as the page does."""
        envelope = self.raw_call(cmd, args)
        for index in range(envelope.get("parts", 0) if envelope.get("ok") else 0):
            part = self.raw_call("plugin:reply|part", {"reply": envelope["reply"], "index": index})
            self.assertTrue(part.get("ok"), f"part {index} of {cmd}'s reply: {part}")
            target = envelope["value"]
            for key in part["value"]["at"]:
                target = target[key]
            target.extend(part["value"]["items"])
        return envelope

    def raw_call(self, cmd, args=None):
        """The parsed envelope of one page call, as the shell gave it."""
        text = self.session.execute_async(CALL_SCRIPT, cmd, args if args is not None else {})
        return json.loads(text)

    def value(self, cmd, args=None):
        envelope = self.call(cmd, args)
        self.assertTrue(envelope.get("ok"), f"{cmd} failed: {envelope}")
        return envelope["value"]

    def screenshot(self, name):
        os.makedirs(ARTIFACTS, exist_ok=True)
        path = os.path.join(ARTIFACTS, f"{name}.png")
        self.session.execute_async(SETTLE_SCRIPT)
        with open(path, "wb") as f:
            f.write(self.session.screenshot_png())
        return path

    def end_session(self):
        """Ends the driven session: the program quits. Returns whether it ended."""
        if getattr(self, "session", None) is None:
            return True
        session, self.session = self.session, None
        try:
            session.delete()
        except (OSError, webdriver.WebDriverError):
            pass
        return not self.app_pid or wait_until(lambda: not alive(self.app_pid), 60)

    def _stop(self):
        try:
            self.end_session()
        finally:
            self.driver.send_signal(signal.SIGTERM)
            try:
                self.driver.wait(10)
            except subprocess.TimeoutExpired:
                self.driver.kill()
                self.driver.wait()
            self.driver_log.close()
            if self._failed() and ARTIFACTS:
                os.makedirs(ARTIFACTS, exist_ok=True)
                shutil.copy(self.driver_log_path(), os.path.join(ARTIFACTS, f"{self.id()}.driver.log"))
            shutil.rmtree(self.home, ignore_errors=True)

    def _failed(self):
        outcome = getattr(self, "_outcome", None)
        result = getattr(outcome, "result", None)
        if result is None:
            return False
        return any(test is self for test, _ in result.failures + result.errors)
