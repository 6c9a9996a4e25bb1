#!/usr/bin/env python3
"""morlack.exe at a console: wine, started on a pseudo-terminal, gives the program a real
console whose keys arrive as key events. Checks the keyboard wait (raw mode, the echo with
Backspace, Enter), the key wait after an error stop, and Ctrl-C during the wait.

Usage: console_at_a_terminal.py MORLACK_EXE EMULATOR... (the emulator command that runs a
Windows program, e.g. env WINEPREFIX=... wine).
"""
import os
import pty
import re
import select
import signal
import sys
import tempfile
import time

TIMEOUT_S = 90  # wine's first start in a fresh prefix is slow


def screen_rows(output):
    """The rows of text the output leaves on a terminal: printable bytes, CR, LF, BS and the
    cursor and erase sequences wine's console writes."""
    rows, row, col = [[]], 0, 0
    i = 0
    while i < len(output):
        b = output[i]
        m = re.match(rb"\x1b\[(\??)(\d*)([A-Za-z])", output[i:])
        if m:
            n = int(m.group(2) or 1)
            if m.group(1) == b"" and m.group(3) == b"C":
                col += n
            elif m.group(1) == b"" and m.group(3) == b"D":
                col = max(0, col - n)
            elif m.group(1) == b"" and m.group(3) == b"K":
                del rows[row][col:]
            i += len(m.group(0))
            continue
        if b == 13:
            col = 0
        elif b == 10:
            row += 1
            if row == len(rows):
                rows.append([])
        elif b == 8:
            col = max(0, col - 1)
        elif b >= 32:
            line = rows[row]
            line.extend(" " * (col + 1 - len(line)))
            line[col] = chr(b)
            col += 1
        i += 1
    return ["".join(r).rstrip() for r in rows]


class Session:
    def __init__(self, command, folder):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(folder)
            os.execvp(command[0], command)
        self.output = b""
        self.deadline = time.time() + TIMEOUT_S

    def read_some(self):
        ready, _, _ = select.select([self.fd], [], [], 0.2)
        if ready:
            try:
                data = os.read(self.fd, 4096)
            except OSError:
                return False
            self.output += data
            return bool(data)
        return True

    def wait_for(self, predicate, what):
        while time.time() < self.deadline:
            if predicate(self.output):
                return
            if not self.read_some():
                break
        raise AssertionError("no %s on the terminal; it shows %r" % (what, self.output))

    def type(self, keys):
        time.sleep(0.3)  # the program is in its wait, not on its way to it
        os.write(self.fd, keys)

    def exit_status(self):
        while time.time() < self.deadline:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                while self.read_some() and select.select([self.fd], [], [], 0)[0]:
                    pass
                return os.waitstatus_to_exitcode(status)
            self.read_some()
        self.kill()
        raise AssertionError("the program did not end; the terminal shows %r" % self.output)

    def kill(self):
        os.kill(self.pid, signal.SIGKILL)
        os.waitpid(self.pid, 0)


def after(text):
    """True once text has been written and the prompt "?" has followed it."""
    def seen(output):
        i = output.find(text)
        return i >= 0 and b"?" in output[i + len(text):]
    return seen


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def typed_line(command, folder):
    # A missing binary: the keyboard wait reads a line, edited with Backspace.
    with open(os.path.join(folder, "PATCH.PAT"), "wb") as script:
        script.write(b"%patchfile $C000 nope.bin\r\n")
    session = Session(command, folder)
    session.wait_for(after(b"nope.bin"), "prompt")
    session.type(b"ab\x7fc\r")
    status = session.exit_status()
    rows = screen_rows(session.output)
    check(status == 1, "exit status %s, not 1" % status)
    check("Cannot find file nope.bin" in rows, "no message in %r" % rows)
    check("? ac" in rows, "the typed line does not show as edited: %r" % rows)
    with open(os.path.join(folder, "OUTPUT.PAT"), "rb") as output:
        check(output.read() == b"%patch $C000", "OUTPUT.PAT is not the listing's head")


def key_after_error(command, folder):
    # An error stop with both streams at the console ends with a wait for any key.
    with open(os.path.join(folder, "PATCH.PAT"), "wb") as script:
        script.write(b"%patchfile $C000 nul\r\n")
    session = Session(command, folder)
    session.wait_for(lambda o: b"Hit any key to return to system" in o, "key wait")
    session.type(b"q")
    status = session.exit_status()
    rows = screen_rows(session.output)
    check(status == 1, "exit status %s, not 1" % status)
    check(any(r.startswith("Bad file mode in module") for r in rows), "no report in %r" % rows)


def break_in_wait(command, folder):
    # Ctrl-C in the keyboard wait is a break. Wine's console on a pseudo-terminal takes the
    # terminal's interrupt for itself as well and answers no key after it, so the key wait
    # that follows is not driven here (docs/host.md).
    with open(os.path.join(folder, "PATCH.PAT"), "wb") as script:
        script.write(b"%patchfile $C000 nope.bin\r\n")
    session = Session(command, folder)
    try:
        session.wait_for(after(b"nope.bin"), "prompt")
        session.type(b"ab\x03")
        session.wait_for(lambda o: b"Hit any key to return to system" in o, "key wait")
        rows = screen_rows(session.output)
        check(any(r.endswith("*Break*") for r in rows), "no *Break* in %r" % rows)
    finally:
        session.kill()


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    command = sys.argv[2:] + [os.path.abspath(sys.argv[1])]
    failed = 0
    for case in (typed_line, key_after_error, break_in_wait):
        with tempfile.TemporaryDirectory(prefix="morlack-console-") as folder:
            try:
                case(command, folder)
                print("ok  ", case.__name__)
            except AssertionError as failure:
                print("FAIL", case.__name__ + ":", failure)
                failed = 1
    return failed


if __name__ == "__main__":
    sys.exit(main())
