"""The display launcher of the end-to-end tests: launchers side by side get
their own servers, only holders of the cookie connect, the command's status
comes back and the server is gone afterwards.

  XVFB=<Xvfb> python3 virtual_display_test.py
"""

import os
import subprocess
import sys
import tempfile
import unittest

LAUNCHER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "virtual_display.py")
SERVER = os.environ.get("XVFB", "Xvfb")

# Connects to DISPLAY with the given XAUTHORITY (none: the launcher's) and
# prints "<display> <server pid> <connected: 1/0>", the server being the Xvfb
# its launcher started beside it; then waits for its stdin
# to close, so a test decides when the command (and with it the server) ends.
CLIENT = r"""
import ctypes, ctypes.util, os, sys
x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
if len(sys.argv) > 1:
    os.environ["XAUTHORITY"] = sys.argv[1]
display = os.environ["DISPLAY"]
server_pid = 0
for entry in filter(str.isdigit, os.listdir("/proc")):
    try:
        with open(f"/proc/{entry}/stat") as f:
            name, rest = f.read().split("(", 1)[1].rsplit(")", 1)
    except OSError:
        continue
    if name == "Xvfb" and int(rest.split()[1]) == os.getppid():
        server_pid = int(entry)
connection = x11.XOpenDisplay(display.encode())
if connection:
    x11.XCloseDisplay(connection)
print(display, server_pid, 1 if connection else 0, flush=True)
sys.stdin.read()
"""


def launch(command, **kwargs):
    return subprocess.Popen([sys.executable, LAUNCHER, "--server", SERVER, "--"] + command, **kwargs)


def launch_client(*client_args):
    return launch([sys.executable, "-c", CLIENT, *client_args], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                  stderr=subprocess.DEVNULL, text=True)


def running(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


class VirtualDisplayTest(unittest.TestCase):

    def test_launchers_started_together_get_their_own_display(self):
        launchers = [launch_client() for _ in range(4)]
        # Every client has printed while all four commands still run: the
        # servers stand side by side.
        reports = [launcher.stdout.readline().split() for launcher in launchers]
        for launcher in launchers:
            launcher.stdin.close()
        statuses = [launcher.wait() for launcher in launchers]
        for launcher in launchers:
            launcher.stdout.close()

        self.assertEqual(statuses, [0, 0, 0, 0])
        displays = [display for display, _, _ in reports]
        self.assertEqual(len(set(displays)), 4, reports)
        self.assertEqual([connected for _, _, connected in reports], ["1"] * 4)
        for _, server_pid, _ in reports:
            self.assertNotEqual(server_pid, "0", reports)
            self.assertFalse(running(int(server_pid)), f"server {server_pid} still runs")

    def test_a_client_without_the_cookie_is_refused(self):
        with tempfile.TemporaryDirectory() as folder:
            empty = os.path.join(folder, "Xauthority")
            open(empty, "wb").close()
            launcher = launch_client(empty)
            report = launcher.stdout.readline().split()
            launcher.stdin.close()
            launcher.wait()
            launcher.stdout.close()
        self.assertEqual(report[2], "0", report)

    def test_the_command_status_comes_back(self):
        cases = [
            ("success", "exit 0", 0),
            ("failure", "exit 7", 7),
            ("ended by a signal, as a shell reports it", "kill -TERM $$", 128 + 15),
        ]
        for name, script, status in cases:
            with self.subTest(name):
                self.assertEqual(launch(["sh", "-c", script]).wait(), status)

    def test_a_server_that_does_not_start_fails_without_running_the_command(self):
        with tempfile.TemporaryDirectory() as folder:
            marker = os.path.join(folder, "ran")
            launcher = subprocess.Popen(
                [sys.executable, LAUNCHER, "--server", "false", "--", "touch", marker], stderr=subprocess.PIPE,
                text=True)
            _, errors = launcher.communicate()
            self.assertEqual(launcher.returncode, 1)
            self.assertIn("the server did not start", errors)
            self.assertFalse(os.path.exists(marker))


if __name__ == "__main__":
    unittest.main()
