#!/usr/bin/env python3
"""morlack.exe at a console: wine, started on a pseudo-terminal, gives the program a real
console whose keys arrive as key events. Checks the keyboard wait (raw mode, the echo with
Backspace, Enter), the key wait after an error stop, Ctrl-C during the wait, Ctrl-C typed
during a listing, and, with --unit-tests, the unit tests that need a console to send control
events in (WindowsConsoleEvents).

Usage: console_at_a_terminal.py MORLACK_EXE [--unit-tests UNIT_TESTS_EXE] EMULATOR... (the
emulator command that runs a Windows program, e.g. env WINEPREFIX=... wine).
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

    def read_some(self, wait_s=0.2):
        ready, _, _ = select.select([self.fd], [], [], wait_s)
        if ready:
            try:
                data = os.read(self.fd, 4096)
            except OSError:
                return False
            self.output += data
            return bool(data)
        return True

    def wait_for(self, predicate, what, wait_s=0.2):
        while time.time() < self.deadline:
            if predicate(self.output):
                return
            if not self.read_some(wait_s):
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


# What wine hands its Unix parent of STATUS_CONTROL_C_EXIT (0xC000013A): the low byte.
CONTROL_C_EXIT_LOW_BYTE = 0x3A


def expected_listing_start(data):
    """The start of the listing of data as the program writes it: " $HH" items, and after
    every sixteenth a line break of CR LF and 12 blanks."""
    items = b"".join(b" $%02X" % value for value in data)
    lines = [items[k:k + 64] for k in range(0, len(items), 64)]
    return b"%patch $C000" + (b"\r\n" + b" " * 12).join(lines)


def ctrl_c_during_a_listing(command, folder):
    # Ctrl-C typed while a large listing is written ends the run at once: the console turns
    # the key into a control event, and the program ends with STATUS_CONTROL_C_EXIT, its
    # line on a row of its own, the file keeping the start of the listing.
    data = bytes((i * 13 + i // 251) & 0xFF for i in range(64 << 20))
    with open(os.path.join(folder, "BIG.BIN"), "wb") as binary:
        binary.write(data)
    with open(os.path.join(folder, "PATCH.PAT"), "wb") as script:
        script.write(b"%patchfile $C000 BIG.BIN\r\n")
    output = os.path.join(folder, "OUTPUT.PAT")
    session = Session(command, folder)
    session.wait_for(lambda o: os.path.exists(output) and os.path.getsize(output) > (1 << 20),
                     "listing under way", wait_s=0.005)
    os.write(session.fd, b"\x03")
    status = session.exit_status()
    rows = screen_rows(session.output)
    check(status == CONTROL_C_EXIT_LOW_BYTE,
          "exit status %s, not %s" % (status, CONTROL_C_EXIT_LOW_BYTE))
    check("morlack: interrupted" in rows, "no diagnostic row in %r" % rows)
    check(not any("done." in r for r in rows), "the listing ran to its end: %r" % rows)
    with open(output, "rb") as kept_file:
        kept = kept_file.read()
    start = expected_listing_start(data[:len(kept) // 4 + 16])
    check(len(kept) < len(expected_listing_start(data)), "the whole listing was kept")
    check(kept == start[:len(kept)], "the %d bytes kept are not the listing's start" % len(kept))


def console_events_in_the_unit_tests(unit_tests, emulator, folder):
    # The unit tests that send control events need the console that wine gives only here.
    session = Session(
        emulator + [unit_tests, "--gtest_filter=WindowsConsoleEvents.*", "--gtest_color=no"],
        folder)
    status = session.exit_status()
    rows = screen_rows(session.output)
    check(status == 0, "the unit tests ended with status %s: %r" % (status, rows))
    check("[  PASSED  ] 1 test." in rows and not any("SKIPPED" in r for r in rows),
          "the console event test did not run and pass: %r" % rows)


def main():
    arguments = sys.argv[1:]
    unit_tests = None
    if len(arguments) >= 3 and arguments[1] == "--unit-tests":
        unit_tests = os.path.abspath(arguments[2])
        del arguments[1:3]
    if len(arguments) < 2:
        print(__doc__)
        return 2
    emulator = arguments[1:]
    command = emulator + [os.path.abspath(arguments[0])]
    cases = [(case.__name__, lambda folder, case=case: case(command, folder))
             for case in (typed_line, key_after_error, break_in_wait, ctrl_c_during_a_listing)]
    if unit_tests:
        cases.append(("console_events_in_the_unit_tests",
                      lambda folder: console_events_in_the_unit_tests(unit_tests, emulator, folder)))
    failed = 0
    for name, case in cases:
        with tempfile.TemporaryDirectory(prefix="morlack-console-") as folder:
            try:
                case(folder)
                print("ok  ", name)
            except AssertionError as failure:
                print("FAIL", name + ":", failure)
                failed = 1
    return failed


if __name__ == "__main__":
    sys.exit(main())
