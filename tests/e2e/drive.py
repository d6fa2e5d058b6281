#!/usr/bin/env python3
"""Drives the real program under a real X server with real key and mouse events.

    drive.py PROGRAM ARTIFACT_DIR

PROGRAM is the kelmora_e2e test build (the product's start-up with one serial
device, "ttyE2E0", at the path given as its argument). This script owns a
pseudo-terminal pair and plays the device at the master end: every byte the
program writes is checked there, in order. It starts Xvfb on a free display,
starts the program, and goes through the operator's main road with xdotool:
connect, START, emergency stop by Space, the timed-run window with a 3 s run,
back to the main window, Help > About, File > Exit. Screenshots of every
window (real X images, xwd, saved as PNG) and the byte transcript land in
ARTIFACT_DIR; the coloured START/STOP faces and the lamp are read from the
screenshots and must show exactly their colours. Exit status 0 means every check passed; Xvfb and the program
are ended on every way out.
"""

import ctypes
import os
import re
import select
import signal
import struct
import subprocess
import sys
import threading
import time
import tty
import zlib

STOP_LF = b"<0,0,0,0,0>\n"     # the main window's stop line (and the greeting)
STOP = b"<0,0,0,0,0>"          # the timed-run window's commands carry no LF
MOTION_ZERO_LF = b"<0,0,0,0,0>\n"  # START with all run values at 0
MOTION_ZERO = b"<0,0,0,0,0>"
TITLE = "Corvalen, Inc."

# Generous limits: the test also runs under AddressSanitizer on a busy CI.
WAIT = 15.0


class Failure(Exception):
    pass


def log(msg):
    print(f"[{time.monotonic() - T0:7.3f}] {msg}", flush=True)


T0 = time.monotonic()


def _die_with_parent():
    # The children end with this script, however it ends.
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG
    os.setpgrp()


# ----------------------------------------------------------------- the device

class Device:
    """The master end of a pty pair; the program opens the slave."""

    def __init__(self):
        self.master, self.slave = os.openpty()
        # Raw before the program starts: a fresh pty echoes and maps CR.
        tty.setraw(self.slave)
        tty.setraw(self.master)
        self.path = os.ttyname(self.slave)
        self.pending = b""
        self.transcript = []  # (time, bytes)

    def _pull(self, timeout):
        r, _, _ = select.select([self.master], [], [], max(0.0, timeout))
        if not r:
            return
        try:
            data = os.read(self.master, 4096)
        except OSError:
            return
        if data:
            self.transcript.append((time.monotonic(), data))
            self.pending += data

    def expect(self, want, what, timeout=WAIT):
        """Waits for exactly `want` as the next bytes; returns when it completed."""
        deadline = time.monotonic() + timeout
        while len(self.pending) < len(want):
            if not want.startswith(self.pending):
                break
            left = deadline - time.monotonic()
            if left <= 0:
                break
            self._pull(min(left, 0.05))
        got, self.pending = self.pending[:len(want)], self.pending[len(want):]
        if got != want:
            raise Failure(f"{what}: expected {want!r} at the device, got {got!r}")
        log(f"device got {want!r} ({what})")
        return time.monotonic()

    def quiet(self, seconds, what):
        """Checks that nothing more arrives for a while."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            self._pull(deadline - time.monotonic())
        if self.pending:
            raise Failure(f"{what}: unexpected bytes at the device: {self.pending!r}")

    def all_bytes(self):
        return b"".join(d for _, d in self.transcript)


# ---------------------------------------------------------------- the program

class Program:
    """The running program and what it reports on stdout."""

    def __init__(self, argv, env):
        self.proc = subprocess.Popen(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                     stdin=subprocess.DEVNULL, preexec_fn=_die_with_parent)
        self.lines = []
        self.cond = threading.Condition()
        self.cursor = 0
        self.controls = {}  # (class, name) -> (x, y, w, h)
        self.windows = {}   # class -> X id of the last shown window of the class
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for raw in self.proc.stdout:
            line = raw.decode("utf-8", "replace").rstrip("\n")
            with self.cond:
                parts = line.split(" ")
                if parts[0] == "control" and len(parts) == 7:
                    self.controls[(parts[1], parts[2])] = tuple(int(v) for v in parts[3:])
                elif parts[0] == "window" and len(parts) == 4 and parts[3] == "shown":
                    self.windows[parts[1]] = parts[2]
                self.lines.append(line)
                self.cond.notify_all()
        with self.cond:
            self.lines.append(None)  # end of output
            self.cond.notify_all()

    def wait_line(self, pattern, what, timeout=WAIT):
        """Waits for a reported line (after those already seen) matching pattern."""
        rx = re.compile(pattern)
        deadline = time.monotonic() + timeout
        with self.cond:
            while True:
                while self.cursor < len(self.lines):
                    line = self.lines[self.cursor]
                    self.cursor += 1
                    if line is None:
                        raise Failure(f"{what}: the program ended (status {self.proc.poll()})")
                    m = rx.fullmatch(line)
                    if m:
                        return m
                left = deadline - time.monotonic()
                if left <= 0:
                    raise Failure(f"{what}: no report matching {pattern!r} within {timeout} s")
                self.cond.wait(left)

    def skip_seen(self):
        """Forgets the reports so far: the next wait looks only at new ones."""
        with self.cond:
            self.cursor = len(self.lines)

    def output(self):
        with self.cond:
            return "\n".join(l for l in self.lines if l is not None)


# ------------------------------------------------------------------------- X

class X:
    def __init__(self, artifacts):
        self.artifacts = artifacts
        r, w = os.pipe()
        self.server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"],
            pass_fds=(w,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=open(os.path.join(artifacts, "xvfb.log"), "wb"), preexec_fn=_die_with_parent)
        os.close(w)
        number = b""
        deadline = time.monotonic() + WAIT
        while not number.endswith(b"\n"):
            ready, _, _ = select.select([r], [], [], max(0.0, deadline - time.monotonic()))
            chunk = os.read(r, 64) if ready else b""
            if not chunk:
                raise Failure("Xvfb did not start (see xvfb.log)")
            number += chunk
        os.close(r)
        self.display = ":" + number.decode().strip()
        log(f"Xvfb on display {self.display}")

    def env(self):
        env = dict(os.environ)
        env.update(DISPLAY=self.display, QT_QPA_PLATFORM="xcb", NO_AT_BRIDGE="1",
                   QT_LOGGING_RULES="qt.qpa.*=false")
        env.pop("WAYLAND_DISPLAY", None)
        return env

    def run(self, *args, timeout=WAIT, check=True, raw=False):
        try:
            res = subprocess.run(list(args), env=self.env(), capture_output=True, timeout=timeout,
                                 stdin=subprocess.DEVNULL)
        except subprocess.TimeoutExpired:
            raise Failure(f"{args[0]} {' '.join(args[1:3])}... did not finish within {timeout} s")
        if check and res.returncode != 0:
            raise Failure(f"{' '.join(args)} failed: {res.stderr.decode(errors='replace').strip()}")
        return res.stdout if raw else res.stdout.decode(errors="replace")

    def xdotool(self, *args, **kw):
        return self.run("xdotool", *args, **kw)

    def viewable(self, xid):
        res = self.run("xwininfo", "-id", xid, check=False)
        return "Map State: IsViewable" in res

    def visible_ids(self, name):
        out = self.xdotool("search", "--onlyvisible", "--name", name, check=False)
        return set(out.split())

    def wait_viewable(self, xid, state, what, timeout=WAIT):
        deadline = time.monotonic() + timeout
        while self.viewable(xid) != state:
            if time.monotonic() > deadline:
                raise Failure(f"{what}: window {xid} {'never shown' if state else 'still shown'}")
            time.sleep(0.02)

    def focus(self, xid):
        # Without a window manager nobody hands the keyboard to a window;
        # do what one would when the operator clicks into it.
        self.xdotool("windowfocus", "--sync", xid)

    def click(self, xid, rect, what):
        x, y, w, h = rect
        self.xdotool("mousemove", "--window", xid, str(x + w // 2), str(y + h // 2), "click", "1")
        log(f"clicked {what}")

    def key(self, *keys):
        self.xdotool("key", "--delay", "40", *keys)
        log(f"pressed {' '.join(keys)}")

    def screenshot(self, xid, name):
        width, height, rgb = xwd_to_rgb(self.run("xwd", "-silent", "-id", xid, raw=True))
        path = os.path.join(self.artifacts, name)
        write_png(path, width, height, rgb)
        colours = len(set(rgb[i:i + 3] for i in range(0, len(rgb), 3 * 97)))
        if colours < 4:
            raise Failure(f"screenshot {name} looks empty ({colours} colours)")
        log(f"screenshot {path} ({width}x{height})")
        return width, height, rgb


def check_face(shot, rect, want, what):
    """The coloured face of a bevel button in a screenshot is exactly `want`
    (0xRRGGBB): a strip between its border and its caption, top to bottom."""
    width, _height, rgb = shot
    x0, y0, _w, h = rect
    seen = set()
    for y in range(y0 + 5, y0 + h - 5):
        for x in range(x0 + 5, x0 + 9):
            i = 3 * (y * width + x)
            seen.add(int.from_bytes(rgb[i:i + 3], "big"))
    found = ", ".join(f"#{c:06X}" for c in sorted(seen)[:6]) + (f" … ({len(seen)} colours)" if len(seen) > 6 else "")
    if seen != {want}:
        raise Failure(f"{what}: face shows {found}, expected #{want:06X}")
    log(f"{what}: face #{want:06X}")


# ------------------------------------------------------------ images (stdlib)

def xwd_to_rgb(data):
    """The pixels of an X window dump (ZPixmap, TrueColor) as packed RGB."""
    fields = struct.unpack(">25I", data[:100])
    (header_size, _version, pixmap_format, _depth, width, height, _xoff, byte_order, _unit, _bit_order,
     _pad, bpp, bytes_per_line, _visual, red_mask, green_mask, blue_mask, _bits_rgb, _entries,
     ncolors) = fields[:20]
    if pixmap_format != 2 or bpp not in (24, 32):
        raise Failure(f"unexpected xwd image: format {pixmap_format}, {bpp} bits per pixel")
    start = header_size + 12 * ncolors
    step = bpp // 8
    endian = "little" if byte_order == 0 else "big"

    def shift(mask):
        s = 0
        while mask and not (mask >> s) & 1:
            s += 1
        return s

    fast = (bpp == 32 and byte_order == 0 and (red_mask, green_mask, blue_mask) == (0xFF0000, 0xFF00, 0xFF))
    out = bytearray(width * height * 3)
    for row in range(height):
        line = data[start + row * bytes_per_line:start + row * bytes_per_line + width * step]
        o = row * width * 3
        if fast:
            out[o:o + width * 3:3] = line[2::4]
            out[o + 1:o + width * 3:3] = line[1::4]
            out[o + 2:o + width * 3:3] = line[0::4]
            continue
        rs, gs, bs = shift(red_mask), shift(green_mask), shift(blue_mask)
        for col in range(width):
            p = int.from_bytes(line[col * step:col * step + step], endian)
            out[o + 3 * col:o + 3 * col + 3] = bytes(
                ((p & red_mask) >> rs, (p & green_mask) >> gs, (p & blue_mask) >> bs))
    return width, height, bytes(out)


def write_png(path, width, height, rgb):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    rows = b"".join(b"\0" + rgb[r * width * 3:(r + 1) * width * 3] for r in range(height))
    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
           + chunk(b"IDAT", zlib.compress(rows, 6)) + chunk(b"IEND", b""))
    with open(path, "wb") as f:
        f.write(png)


# ----------------------------------------------------------------- the road

def main_road(x, prog, dev):
    # --- the main window comes up and lists the device
    m = prog.wait_line(r"window Window1 (\d+) shown", "main window shown")
    w1 = m.group(1)
    found = x.xdotool("search", "--sync", "--onlyvisible", "--name", TITLE).split()
    if w1 not in found:
        raise Failure(f"xdotool finds {found}, not the main window {w1}")
    prog.wait_line(r"devices 1 0 ttyE2E0", "the device list poll shows ttyE2E0")
    time.sleep(0.3)  # let the list settle: nothing else should change it
    ctl = lambda name: prog.controls[("Window1", name)]  # noqa: E731

    # --- "a" connects; the greeting is the stop line 1 s later
    x.focus(w1)
    x.xdotool("mousemove", "--window", w1, "600", "500")
    pressed = time.monotonic()
    x.key("a")
    arrived = dev.expect(STOP_LF, "greeting after connecting")
    if not 0.8 <= arrived - pressed <= 6.0:
        raise Failure(f"greeting came {arrived - pressed:.2f} s after connecting, expected about 1 s")
    log(f"greeting {arrived - pressed:.3f} s after the key")
    shot = x.screenshot(w1, "window1-connected.png")
    check_face(shot, ctl("STARTButton"), 0x80FF80, "main START while connected")

    # --- START by mouse: the motion line with the run values (all 0)
    prog.skip_seen()  # the "a" key moved the focus to Clear already
    x.click(w1, ctl("STARTButton"), "START")
    dev.expect(MOTION_ZERO_LF, "START")
    # The focus moves to Clear 250 ms after START; Space there stops, once.
    prog.wait_line(r"focus Window1 Button1", "focus on Clear after START")
    shot = x.screenshot(w1, "window1-running.png")
    check_face(shot, ctl("STARTButton"), 0x80FF80, "main START while running")
    check_face(shot, ctl("STOPButton"), 0xFF1B0F, "main STOP while running")
    x.key("space")
    dev.expect(STOP_LF, "Space stops")
    dev.quiet(0.8, "one stop line per Space")

    # --- Timer: the stop line, the main window hides, the timed-run window shows
    x.click(w1, ctl("Button2"), "Timer")
    dev.expect(STOP_LF, "stop line on switching to the timed run")
    m = prog.wait_line(r"window Window2 (\d+) shown", "timed-run window shown")
    w2 = m.group(1)
    x.wait_viewable(w2, True, "timed-run window")
    x.wait_viewable(w1, False, "main window hidden while the timed run is open")
    if x.visible_ids(TITLE) != {w2}:
        raise Failure(f"visible windows {x.visible_ids(TITLE)}, expected only the timed-run window {w2}")
    ctl2 = lambda name: prog.controls[("Window2", name)]  # noqa: E731

    # --- set 00:00:03 with "+" of the seconds' units, three clicks
    for digit in range(1, 4):
        x.click(w2, ctl2("SECBTN2UP"), "seconds +")
        prog.wait_line(rf"text Window2 SEC2FLD {digit}", f"the seconds' units show {digit}")
    dev.quiet(0.3, "the digit buttons send nothing")
    x.screenshot(w2, "window2-set.png")

    # --- the timed run: motion command at once, stop (no LF) when the count is done
    x.click(w2, ctl2("START_BTN"), "timed-run START")
    started = dev.expect(MOTION_ZERO, "timed-run start")
    shot = x.screenshot(w2, "window2-running.png")
    check_face(shot, ctl2("START_BTN"), 0x00FF00, "timed-run START while running")
    check_face(shot, ctl2("STOP_BTN"), 0xFF0000, "timed-run STOP while running")
    check_face(shot, ctl2("ColorBar"), 0x00FF00, "lamp while running")
    stopped = dev.expect(STOP, "timed-run stop after 3 s", timeout=WAIT + 6)
    took = stopped - started
    log(f"timed run of 3 s stopped {took:.3f} s after its start")
    if not 3.5 <= took <= 6.5:
        raise Failure(f"the 3 s timed run stopped {took:.2f} s after its start, expected about 4 s")
    dev.quiet(1.3, "one stop per timed run")
    shot = x.screenshot(w2, "window2-stopped.png")
    check_face(shot, ctl2("ColorBar"), 0xFF0000, "lamp after the run")

    # --- Exit: back to the main window
    x.click(w2, ctl2("EXIT_BTN"), "timed-run Exit")
    prog.wait_line(r"window Window1 \d+ shown", "main window back")
    x.wait_viewable(w1, True, "main window back after Exit")
    x.wait_viewable(w2, False, "timed-run window gone after Exit")
    x.screenshot(w1, "window1-back.png")

    # --- Help > About by keyboard
    x.focus(w1)
    prog.skip_seen()
    x.key("alt+h")
    prog.wait_line(r"menu Help shown", "Help menu open")
    x.key("a")
    m = prog.wait_line(r"window About_Win (\d+) shown", "About window shown")
    about = m.group(1)
    x.wait_viewable(about, True, "About window")
    found = x.xdotool("search", "--sync", "--onlyvisible", "--name", "^About$").split()
    if about not in found:
        raise Failure(f"xdotool finds {found} titled About, not {about}")
    x.screenshot(about, "about.png")
    x.click(about, prog.controls[("About_Win", "Exit_Btn")], "About Exit")
    x.wait_viewable(about, False, "About window closed by its Exit button")

    # --- File > Exit quits; the program ends cleanly
    x.focus(w1)
    prog.skip_seen()
    x.key("alt+f")
    prog.wait_line(r"menu File shown", "File menu open")
    x.key("x")
    try:
        status = prog.proc.wait(timeout=WAIT)
    except subprocess.TimeoutExpired:
        raise Failure("the program did not quit on File > Exit")
    if status != 0:
        raise Failure(f"the program quit with status {status}")
    log("the program quit with status 0")

    # --- every byte, in order
    dev.quiet(0.2, "after quitting")
    want = STOP_LF + MOTION_ZERO_LF + STOP_LF + STOP_LF + MOTION_ZERO + STOP
    got = dev.all_bytes()
    if got != want:
        raise Failure(f"bytes at the device {got!r}, expected {want!r}")


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    program, artifacts = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    os.makedirs(artifacts, exist_ok=True)
    for old in os.listdir(artifacts):
        if old.endswith((".png", ".txt", ".log")):
            os.remove(os.path.join(artifacts, old))

    def on_signal(signum, _frame):
        raise Failure(f"stopped by signal {signum}")
    signal.signal(signal.SIGTERM, on_signal)
    signal.signal(signal.SIGINT, on_signal)
    signal.signal(signal.SIGHUP, on_signal)

    x = prog = dev = None
    ok = False
    try:
        x = X(artifacts)
        dev = Device()
        log(f"device at {dev.path}")
        prog = Program([program, dev.path], x.env())
        main_road(x, prog, dev)
        ok = True
    except Failure as e:
        log(f"FAIL: {e}")
    finally:
        for p in (prog.proc if prog else None, x.server if x else None):
            if p and p.poll() is None:
                p.terminate()
                try:
                    p.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
        if prog:
            with open(os.path.join(artifacts, "program-output.txt"), "w") as f:
                f.write(prog.output() + "\n")
        if dev:
            with open(os.path.join(artifacts, "device-transcript.txt"), "w") as f:
                for t, data in dev.transcript:
                    f.write(f"{t - T0:8.3f} {data!r}\n")
        if not ok and prog:
            print("--- program output ---\n" + prog.output(), flush=True)
    log(f"artifacts in {artifacts}")
    print("e2e: OK" if ok else "e2e: FAILED", flush=True)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
