#!/usr/bin/env python3
"""A line host on a pseudo-terminal, for trying the station's RS232 link.

    scripts/line-host.py [--port N] [--timeout SECONDS] <program folder> [command ...]

Makes a pseudo-terminal and links it as <program folder>/dosdevices/comN (the
station's "\\\\.\\COMN", N = [RS232] ComportIndex + 1, default 1), then waits
until the station answers "SCAN" with "SCAN_READY" (start the program now, with
[OPTION] QORMPMode=1 and [RS232] EnableUART=1 in its System.ini) and sends each
command in turn (default: "START_TEST 1111" and "CLOSE_AP" twice, one lot per
start of the program):

  SCAN               waits for "SCAN_READY"
  START_TEST <ports> waits for the result line: "00 " and one code per port
                     character ("00 " passed, the failed step's code, "FF " not
                     requested), no line end
  CLOSE_AP           the program closes; no answer (a command after it first
                     waits, as at the start, for the program started again)
  wait:<seconds>     a pause

Every command goes out in one write without a line end, and the next one only
after 0.6 s: the station takes what arrives within 0.5 s as one message, and
line ends would count as port characters.

--timeout bounds every wait (default 900 s: the station's answer to a
START_TEST, and the station's first SCAN_READY); a SCAN's answer is waited
for at most 60 s. When a wait runs out, the script says what it waited for
and exits 1. Exits 0 when every answer came. The protocol and a worked
example: docs/integrator.md.
"""
import array
import fcntl
import os
import sys
import termios
import time
import tty


def read_answer(fd, size, seconds):
    got = b""
    end = time.monotonic() + seconds
    while len(got) < size and time.monotonic() < end:
        try:
            chunk = os.read(fd, 256)
        except BlockingIOError:
            chunk = b""
        if chunk:
            got += chunk
        else:
            time.sleep(0.05)
    return got


def read_result(fd, size, seconds):
    # A slow start can answer an earlier SCAN late: such an answer in front of
    # the result line is not part of it.
    got = b""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        got += read_answer(fd, size - len(got), min(1.0, max(0.0, end - time.monotonic())))
        while got.startswith(b"SCAN_READY"):
            got = got[len(b"SCAN_READY"):]
        if len(got) >= size:
            break
    return got


def main(argv):
    port = 1
    timeout = 900.0
    while len(argv) >= 2 and argv[0] in ("--port", "--timeout"):
        if argv[0] == "--port":
            port = int(argv[1])
        else:
            timeout = float(argv[1])
        argv = argv[2:]
    if not argv:
        print(__doc__, file=sys.stderr)
        return 2
    folder, commands = argv[0], argv[1:] or ["START_TEST 1111", "CLOSE_AP", "START_TEST 1111", "CLOSE_AP"]
    master, slave = os.openpty()
    tty.setraw(master, termios.TCSANOW)
    os.set_blocking(master, False)
    link = os.path.join(folder, "dosdevices", "com%d" % port)
    os.makedirs(os.path.dirname(link), exist_ok=True)
    if os.path.lexists(link):
        os.remove(link)
    os.symlink(os.ttyname(slave), link)
    print("line host on %s, linked as %s; waiting for the station" % (os.ttyname(slave), link), flush=True)

    def unread():
        # bytes the station has not taken from the line yet
        count = array.array("i", [0])
        fcntl.ioctl(slave, termios.FIONREAD, count, True)
        return count[0]

    def gave_up(what, got):
        print("time-out: no %s within %g s (received %r)" % (what, timeout, got.decode("latin-1")), flush=True)
        return 1

    def wait_for_station():
        answer = b""
        end = time.monotonic() + timeout
        while answer != b"SCAN_READY":
            if time.monotonic() >= end:
                return False
            # a new SCAN only when the last command was taken: no program
            # there yet, or one still busy, finds at most one waiting
            if unread() == 0:
                os.write(master, b"SCAN")
            answer = read_answer(master, 10, 1.0)
        time.sleep(0.6)
        read_answer(master, 1 << 16, 0.1)  # a second answer of a slow start's SCANs
        print("SCAN -> SCAN_READY", flush=True)
        return True

    station = ("\"SCAN_READY\" from the station on %s (is the program running with [OPTION] QORMPMode=1 "
               "and [RS232] EnableUART=1, and does it say it opened %s?)" % (os.ttyname(slave), link))
    if not wait_for_station():
        return gave_up(station, b"")
    closed = False
    for command in commands:
        if command.startswith("wait:"):
            time.sleep(float(command[5:]))
            continue
        if closed:
            # the program is started again for the next lot
            if not wait_for_station():
                return gave_up(station, b"")
            closed = False
        time.sleep(0.6)
        os.write(master, command.encode("latin-1"))
        if "SCAN" in command:
            waited_for = "\"SCAN_READY\" answering %r" % command
            answer = read_answer(master, 10, min(60.0, timeout))
            complete = len(answer) >= 10
        elif "START_TEST" in command:
            blank = command.find(" ")
            ports = len(command) - (blank + 1) if blank >= 0 else len(command)
            size = 3 + 3 * min(ports, 12)
            waited_for = "result line of %d bytes answering %r" % (size, command)
            answer = read_result(master, size, timeout)
            complete = len(answer) >= size
        else:
            print("%s" % command, flush=True)
            closed = "CLOSE_AP" in command
            if closed:
                # nothing else until the station has surely taken it on its own:
                # a station still busy with its finish reads what arrived
                # meanwhile as one message, and "SCAN" in it would win
                time.sleep(3)
            continue
        if not complete:
            return gave_up(waited_for, answer)
        print("%s -> %r" % (command, answer.decode("latin-1")), flush=True)
    time.sleep(1)
    os.remove(link)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
