"""Runs a command on a private Xvfb display and stops the server afterwards.

  python3 virtual_display.py [--server <Xvfb>] -- <command> [<argument>...]

The server picks a free display number itself (-displayfd): it takes the
first number whose sockets it can bind, so launchers started at the same moment
never share a display, as they can when the free number is first looked up
and then taken. Clients need the random cookie in XAUTHORITY; the server
listens on no TCP port. The command gets DISPLAY and XAUTHORITY; the launcher
exits with the command's status (128 + n when signal n ended it), or 1 when
the server did not start.
"""

import ctypes
import os
import secrets
import signal
import struct
import subprocess
import sys
import tempfile

SCREEN = "1400x900x24"

# An X authority entry for any host and any display number (libXau matches an
# empty number to every display), so it can be written before the server has
# chosen its number. The server takes the cookie of every entry it reads.
_FAMILY_WILD = 0xFFFF
_COOKIE_NAME = b"MIT-MAGIC-COOKIE-1"


def authority_entry(cookie):
    """One entry of an X authority file: family, address, display number,
    protocol name and data, each field but the family led by its length."""
    fields = [b"", b"", _COOKIE_NAME, cookie]
    return struct.pack(">H", _FAMILY_WILD) + b"".join(struct.pack(">H", len(f)) + f for f in fields)


def write_authority(path, cookie):
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
    with os.fdopen(fd, "wb") as f:
        f.write(authority_entry(cookie))


def _die_with_parent():
    # A launcher killed outright (SIGKILL) takes its server along.
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM, 0, 0, 0)


def start_server(server, authority, log):
    """Starts Xvfb; returns (process, display number), or (process, None)
    when it ended before it was ready."""
    read_end, write_end = os.pipe()
    try:
        # Its own session: a Ctrl-C in the terminal reaches the command, which
        # still needs the display while it winds down.
        process = subprocess.Popen(
            [server, "-displayfd", str(write_end), "-screen", "0", SCREEN, "-nolisten", "tcp", "-auth", authority],
            pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
            start_new_session=True, preexec_fn=_die_with_parent)
    except OSError:
        os.close(read_end)
        raise
    finally:
        os.close(write_end)
    # The server writes the number once it accepts connections; the pipe ends
    # without one when it exits first.
    with os.fdopen(read_end, "rb") as pipe:
        line = pipe.readline().strip()
    return process, (line.decode() if line.isdigit() else None)


def stop_server(process):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


class _Command:
    """The command run on the display. Signals that would end the launcher
    go on to the command once it runs; before that they end the launcher
    through its clean-up."""

    def __init__(self):
        self.child = None
        for signum in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            signal.signal(signum, self._forward)

    def _forward(self, signum, frame):
        if self.child is None:
            raise SystemExit(128 + signum)
        self.child.send_signal(signum)

    def run(self, argv, env):
        """Runs to the command's end; returns its status as a shell reports it."""
        self.child = subprocess.Popen(argv, env=env)
        status = self.child.wait()
        return 128 - status if status < 0 else status


def _print_log(path, why):
    with open(path, "rb") as f:
        text = f.read().decode(errors="replace")
    print(f"virtual_display: {why}; the server's output:\n{text}", file=sys.stderr)


def main(argv):
    if "--" not in argv:
        print(__doc__, file=sys.stderr)
        return 2
    options, command = argv[:argv.index("--")], argv[argv.index("--") + 1:]
    if not command or not (options == [] or (len(options) == 2 and options[0] == "--server")):
        print(__doc__, file=sys.stderr)
        return 2
    server = options[1] if options else "Xvfb"

    runner = _Command()
    with tempfile.TemporaryDirectory(prefix="ordanex-xvfb-") as folder:
        authority = os.path.join(folder, "Xauthority")
        log_path = os.path.join(folder, "server.log")
        write_authority(authority, secrets.token_bytes(16))
        with open(log_path, "wb") as log:
            try:
                process, display = start_server(server, authority, log)
            except OSError as failure:
                print(f"virtual_display: cannot start {server}: {failure}", file=sys.stderr)
                return 1
        try:
            if display is None:
                _print_log(log_path, "the server did not start")
                return 1
            env = dict(os.environ, DISPLAY=f":{display}", XAUTHORITY=authority)
            status = runner.run(command, env)
            if process.poll() is not None:
                _print_log(log_path, "the server ended before the command")
            return status
        finally:
            stop_server(process)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
