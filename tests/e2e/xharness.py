"""What the end-to-end tests under a real X server share.

Each test is a scenario `scenario(x, prog, dev)` run by `main()`: it starts
Xvfb on a free display, a pseudo-terminal pair whose master end plays the
device (`Device`), and the program (the kelmora_e2e test build, `Program`)
with the pty's slave as its one serial device; `X` sends real key and mouse
events and takes screenshots. Xvfb and the program are ended on every way
out; the program's output and the byte transcript of the device land in the
artifact folder.
"""

import ctypes
import ctypes.util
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
        if self.master is None:  # pulled away
            time.sleep(max(0.0, timeout))
            return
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

    def close(self):
        """Pulls the device away: both ends of the pty are closed."""
        for fd in (self.master, self.slave):
            try:
                if fd is not None:
                    os.close(fd)
            except OSError:
                pass
        self.master = self.slave = None


# ---------------------------------------------------------------- the program

class Program:
    """The running program and what it reports on stdout."""

    started = []  # every program started, in order

    def __init__(self, argv, env):
        Program.started.append(self)
        self.proc = subprocess.Popen(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                     stdin=subprocess.PIPE, preexec_fn=_die_with_parent)
        self.lines = []
        self.cond = threading.Condition()
        self.cursor = 0
        self.controls = {}  # (class, name) -> (x, y, w, h)
        self.windows = {}   # class -> X id of the last shown window of the class
        self.shown = {}     # X id -> class, the windows and dialogs shown now
        self.menubar = {}   # (class, title) -> (x, y, w, h)
        self.items = {}     # (menu title, item text without spaces) -> screen rectangle
        self.captions = {}  # (class, name) -> caption, once changed
        self.menus = set()  # titles of the menus open now
        self.menus_shown = 0  # how many times a menu was shown
        self.focus = "-"    # <class>/<name> of the focused control, as last told
        self.focus_off_menubar = "-"  # the same, leaving out the menu bar's turns
        self.states = {}    # n -> the answer to "state n", until taken
        self.armed = 0      # the last barrier armed
        self.barriers_missed = 0
        self.pings = 0
        self.pong = 0       # the last ping answered
        self.texts = {}     # (class, name) -> text, as the last "textof" answer gave it
        self.answers = {}   # (command, n) -> the rest of the answer to "view n ..." or "scrollbar n ...", until taken
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for raw in self.proc.stdout:
            line = raw.decode("utf-8", "replace").rstrip("\n")
            with self.cond:
                parts = line.split(" ")
                if parts[0] == "control" and len(parts) == 7:
                    self.controls[(parts[1], parts[2])] = tuple(int(v) for v in parts[3:])
                elif parts[0] == "menubar" and len(parts) == 7:
                    self.menubar[(parts[1], parts[2])] = tuple(int(v) for v in parts[3:])
                elif parts[0] == "item" and len(parts) == 7:
                    self.items[(parts[1], parts[2])] = tuple(int(v) for v in parts[3:])
                elif parts[0] == "caption" and len(parts) >= 3:
                    self.captions[(parts[1], parts[2])] = " ".join(parts[3:])
                elif parts[0] == "menu" and len(parts) == 3:
                    (self.menus.add if parts[2] == "shown" else self.menus.discard)(parts[1])
                    self.menus_shown += parts[2] == "shown"
                elif parts[0] == "textof" and len(parts) >= 3:
                    self.texts[(parts[1], parts[2])] = _unescape(line.split(" ", 3)[3] if len(parts) > 3 else "")
                elif parts[0] == "focus" and len(parts) == 3:
                    self.focus = f"{parts[1]}/{parts[2]}"
                    if parts[2] != "QMenuBar":
                        self.focus_off_menubar = self.focus
                elif parts[0] == "barrier" and len(parts) == 3 and parts[1].isdigit() and parts[2] == "armed":
                    self.armed = max(self.armed, int(parts[1]))
                elif parts[0] == "state" and len(parts) >= 2 and parts[1].isdigit():
                    self.states[int(parts[1])] = dict(p.split("=", 1) for p in parts[2:] if "=" in p)
                elif parts[0] in ("view", "scrollbar") and len(parts) >= 3 and parts[1].isdigit():
                    self.answers[(parts[0], int(parts[1]))] = line.split(" ", 2)[2]
                elif parts[0] == "pong" and len(parts) == 2 and parts[1].isdigit():
                    self.pong = max(self.pong, int(parts[1]))
                elif parts[0] == "window" and len(parts) == 4 and parts[3] == "shown":
                    self.windows[parts[1]] = parts[2]
                    self.shown[parts[2]] = parts[1]
                elif parts[0] == "window" and len(parts) == 4 and parts[3] == "hidden":
                    self.shown.pop(parts[2], None)
                self.lines.append(line)
                self.cond.notify_all()
        with self.cond:
            self.lines.append(None)  # end of output
            self.cond.notify_all()

    def command(self, line):
        try:
            self.proc.stdin.write(line.encode() + b"\n")
            self.proc.stdin.flush()
        except OSError:
            pass  # it ended: the next wait tells

    def ping(self, what, timeout=WAIT):
        """Checks that the program's event loop still turns: it answers a ping."""
        self.pings += 1
        n = self.pings
        self.command(f"ping {n}")

        def answered():
            if self.pong >= n:
                return True
            if self.lines and self.lines[-1] is None:
                raise Failure(f"{what}: the program ended (status {self.proc.wait()})")
            return None
        self._wait(answered, timeout, f"{what}: the program did not answer a ping within {timeout} s")

    def text_of(self, window_class, name, timeout=WAIT):
        """The text of a text field or text area of the live window of that class, as it is now."""
        key = (window_class, name)
        with self.cond:
            self.texts.pop(key, None)
        self.command(f"textof {window_class} {name}")
        found = self._wait(lambda: (self.texts[key],) if key in self.texts else None, timeout,
                           f"no text of {window_class}.{name} within {timeout} s")
        return found[0]
    def state(self, what, timeout=WAIT):
        """The program's answer to "state": a dict of what it tells (see kelmora_e2e.cpp).

        Answered from the event loop, so it is also a ping."""
        self.pings += 1
        n = self.pings
        self.command(f"state {n}")
        return self._wait(lambda: self.states.pop(n, None) or self._ended(what), timeout,
                          f"{what}: the program did not tell its state within {timeout} s")

    def _ask(self, command, args, what, timeout=WAIT):
        """The rest of the program's answer to "<command> <n> <args>"."""
        self.pings += 1
        n = self.pings
        self.command(f"{command} {n} {args}")
        return self._wait(lambda: self.answers.pop((command, n), None) or self._ended(what), timeout,
                          f"{what}: the program did not answer {command!r} within {timeout} s")

    def view(self, window_class, name, what, timeout=WAIT):
        """Where a text area's cursor is against its rows in view (see "view" in kelmora_e2e.cpp)."""
        answer = self._ask("view", f"{window_class} {name}", what, timeout)
        if answer == "-":
            raise Failure(f"{what}: no text area {window_class}.{name}")
        return {k: int(v) for k, v in (p.split("=", 1) for p in answer.split())}

    def scroll_bar(self, window_class, name, what, timeout=WAIT):
        """(value, maximum, {part: (x, y, w, h)}) of a text area's vertical
        scroll bar, in the window's coordinates; None while it is not shown."""
        answer = self._ask("scrollbar", f"{window_class} {name}", what, timeout)
        if answer == "-":
            return None
        value, maximum, *parts = answer.split()
        return int(value), int(maximum), {p.split("=")[0]: tuple(int(v) for v in p.split("=")[1].split(","))
                                          for p in parts}

    def state_after(self, xi, what, timeouts=(0.3, 0.5)):
        """The state once every X event that xi sent so far has reached the
        program: the answer to a Pause key pressed after them (see
        kelmora_e2e.cpp). A key can find no window of the program (one that
        closes as it comes, none with the keyboard, a modal one blocking it):
        then another is pressed, and after that a plain state is the answer."""
        for timeout in timeouts:
            self.pings += 1
            n = self.pings
            self.command(f"barrier {n}")
            self._wait(lambda: self.armed >= n or self._ended(what), WAIT,
                       f"{what}: the program did not arm a barrier within {WAIT} s")
            xi.key("Pause")
            try:
                return self._wait(lambda: self.states.pop(n, None) or self._ended(what), timeout, "")
            except Failure:
                if self.lines and self.lines[-1] is None:
                    raise
        self.barriers_missed += 1
        st = self.state(what)
        log(f"{what}: no Pause key reached the program ({st})")
        return st

    def _ended(self, what):
        if self.lines and self.lines[-1] is None:
            raise Failure(f"{what}: the program ended (status {self.proc.wait()})")
        return None

    def shown_windows(self):
        with self.cond:
            return dict(self.shown)

    def open_menus(self):
        with self.cond:
            return set(self.menus)

    def caption(self, window_class, name):
        with self.cond:
            return self.captions.get((window_class, name), "")

    def wait_line(self, pattern, what, timeout=WAIT):
        """Waits for a reported line (after those already seen) matching pattern."""
        rx = re.compile(pattern)

        def matched():
            while self.cursor < len(self.lines):
                line = self.lines[self.cursor]
                self.cursor += 1
                if line is None:
                    raise Failure(f"{what}: the program ended (status {self.proc.poll()})")
                m = rx.fullmatch(line)
                if m:
                    return m
            return None
        return self._wait(matched, timeout, f"{what}: no report matching {pattern!r} within {timeout} s")

    def _wait(self, found, timeout, failure):
        """Calls found() under the lock as reports come until it returns something."""
        deadline = time.monotonic() + timeout
        with self.cond:
            while True:
                result = found()
                if result:
                    return result
                left = deadline - time.monotonic()
                if left <= 0:
                    raise Failure(failure)
                self.cond.wait(left)

    def skip_seen(self):
        """Forgets the reports so far: the next wait looks only at new ones."""
        with self.cond:
            self.cursor = len(self.lines)

    def output(self):
        with self.cond:
            return "\n".join(l for l in self.lines if l is not None)


def close_window(xi, prog, cls, xid, how):
    """Closes the About window ("About_Win") or the timed-run window
    ("Window2") as the operator would: by "Exit" (a click on its Exit
    button), "alt+x" (the access key of About's Exit) or its "close box"."""
    if how == "alt+x":
        xi.key("alt+x")
    elif how == "close box":
        xi.close_box(xid)
    else:
        rect = prog.controls.get((cls, "Exit_Btn" if cls == "About_Win" else "EXIT_BTN"))
        g = xi.geometry(xid)
        if rect and g:
            xi.click(g[0] + rect[0] + rect[2] // 2, g[1] + rect[1] + rect[3] // 2)
    log(f"{cls} closing by {how}")


def expect_clean_exit(prog, what):
    """The program ends by itself (File > Exit) with status 0."""
    try:
        status = prog.proc.wait(timeout=WAIT)
    except subprocess.TimeoutExpired:
        raise Failure(f"the program did not quit on {what}")
    if status != 0:
        raise Failure(f"the program quit on {what} with status {status}")
    log(f"the program quit on {what} with status 0")


def _unescape(text):
    r"""The text of a "textof" line: \\, \r and \n back to what they stand for."""
    return re.sub(r"\\(.)", lambda m: {"n": "\n", "r": "\r"}.get(m.group(1), m.group(1)), text)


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

    def set_layout(self, layout, variant=""):
        """Sets the keyboard layout of the display (setxkbmap), as the
        operator's desktop would: "us", "de", "fr", "ru", or "us" with the
        variant "intl"."""
        self.run("setxkbmap", "-display", self.display, "-layout", layout, "-variant", variant)
        log(f"keyboard layout {layout}{' ' + variant if variant else ''}")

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

    def middle_click(self, xid, rect, what):
        x, y, w, h = rect
        self.xdotool("mousemove", "--window", xid, str(x + w // 2), str(y + h // 2), "click", "2")
        log(f"middle-clicked {what}")

    def click_at(self, x, y, what):
        self.xdotool("mousemove", str(x), str(y), "click", "1")
        log(f"clicked {what}")

    def screenshot_screen(self, name):
        """The whole screen, for the artifacts (after a failure): never fails."""
        try:
            width, height, rgb = xwd_to_rgb(self.run("xwd", "-silent", "-root", raw=True, timeout=5))
            write_png(os.path.join(self.artifacts, name), width, height, rgb)
            log(f"screenshot {name}")
        except Exception as e:  # noqa: BLE001 - the failure already being reported matters more
            log(f"no screenshot {name}: {e}")

    def screenshot(self, xid, name):
        width, height, rgb = xwd_to_rgb(self.run("xwd", "-silent", "-id", xid, raw=True))
        path = os.path.join(self.artifacts, name)
        write_png(path, width, height, rgb)
        colours = len(set(rgb[i:i + 3] for i in range(0, len(rgb), 3 * 97)))
        if colours < 4:
            raise Failure(f"screenshot {name} looks empty ({colours} colours)")
        log(f"screenshot {path} ({width}x{height})")
        return width, height, rgb


class XInput:
    """Real key and mouse events through the XTest extension, without a process per event.

    Also asks the server what only it knows: where a window is, and who owns
    a selection. X errors (a window that has just gone) are ignored: the call
    then reports nothing.
    """

    _ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)

    def __init__(self, display):
        self.xlib = xlib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        self.xtst = xtst = ctypes.CDLL(ctypes.util.find_library("Xtst") or "libXtst.so.6")
        xlib.XOpenDisplay.restype = ctypes.c_void_p
        xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        xlib.XDefaultRootWindow.restype = ctypes.c_ulong
        xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        xlib.XInternAtom.restype = ctypes.c_ulong
        xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        xlib.XGetSelectionOwner.restype = ctypes.c_ulong
        xlib.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        xlib.XStringToKeysym.restype = ctypes.c_ulong
        xlib.XStringToKeysym.argtypes = [ctypes.c_char_p]
        xlib.XKeysymToKeycode.restype = ctypes.c_ubyte
        xlib.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        xlib.XTranslateCoordinates.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                                               ctypes.c_int, ctypes.POINTER(ctypes.c_int),
                                               ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong)]
        xlib.XGetGeometry.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong)] + \
            [ctypes.POINTER(ctypes.c_int)] * 2 + [ctypes.POINTER(ctypes.c_uint)] * 4
        xlib.XRaiseWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        xlib.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
        xlib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        xlib.XFlush.argtypes = [ctypes.c_void_p]
        xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
        xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        xlib.XkbKeycodeToKeysym.restype = ctypes.c_ulong
        xlib.XkbKeycodeToKeysym.argtypes = [ctypes.c_void_p, ctypes.c_ubyte, ctypes.c_int, ctypes.c_int]
        xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                              ctypes.c_ulong]
        self._errors = 0

        def on_error(_dpy, _event):
            self._errors += 1
            return 0
        self._on_error = self._ERROR_HANDLER(on_error)  # kept: Xlib holds only the pointer
        xlib.XSetErrorHandler(self._on_error)
        self.dpy = xlib.XOpenDisplay(display.encode())
        if not self.dpy:
            raise Failure(f"cannot open display {display}")
        self.root = xlib.XDefaultRootWindow(self.dpy)
        self.display = display
        self._codes = {}
        self._keymap = None  # a connection that reads the keyboard map as it is now

    def forget_keys(self):
        """After the keyboard layout changed: keys are looked up anew."""
        self._codes = {}
        if self._keymap:
            self.xlib.XCloseDisplay(self._keymap)
            self._keymap = None

    def selection_owner(self, name):
        """The X window that owns the selection (PRIMARY, CLIPBOARD), 0 for none."""
        atom = self.xlib.XInternAtom(self.dpy, name.encode(), 0)
        return self.xlib.XGetSelectionOwner(self.dpy, atom)

    def geometry(self, xid):
        """(x, y, width, height) of a window on the screen; None when it is gone."""
        win = int(xid)
        root = ctypes.c_ulong()
        x, y = ctypes.c_int(), ctypes.c_int()
        w, h, border, depth = ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint()
        errors = self._errors
        ok = self.xlib.XGetGeometry(self.dpy, win, ctypes.byref(root), ctypes.byref(x), ctypes.byref(y),
                                    ctypes.byref(w), ctypes.byref(h), ctypes.byref(border), ctypes.byref(depth))
        child = ctypes.c_ulong()
        ok = ok and self.xlib.XTranslateCoordinates(self.dpy, win, self.root, 0, 0, ctypes.byref(x),
                                                    ctypes.byref(y), ctypes.byref(child))
        self.xlib.XSync(self.dpy, 0)
        if not ok or self._errors != errors:
            return None
        return x.value, y.value, w.value, h.value

    def focus(self, xid):
        # What a window manager does when the operator clicks into a window:
        # it comes to the top and gets the keyboard.
        self.xlib.XRaiseWindow(self.dpy, int(xid))
        self.xlib.XSetInputFocus(self.dpy, int(xid), 2, 0)  # RevertToParent, CurrentTime
        self.xlib.XFlush(self.dpy)

    def move(self, x, y):
        self.xtst.XTestFakeMotionEvent(self.dpy, -1, int(x), int(y), 0)
        self.xlib.XFlush(self.dpy)

    def button(self, number, press):
        self.xtst.XTestFakeButtonEvent(self.dpy, number, 1 if press else 0, 0)
        self.xlib.XFlush(self.dpy)

    def click(self, x, y, number=1):
        self.move(x, y)
        self.button(number, True)
        self.button(number, False)

    def _code(self, name):
        if name not in self._codes:
            code = self.xlib.XKeysymToKeycode(self.dpy, self.xlib.XStringToKeysym(name.encode()))
            if not code:
                raise Failure(f"no key for {name!r}")
            self._codes[name] = code
        return self._codes[name]

    def key(self, combo):
        """Presses and releases a key such as "a", "A", "space", "ctrl+v", "alt+f"."""
        *mods, name = combo.split("+")
        mods = [{"ctrl": "Control_L", "alt": "Alt_L", "shift": "Shift_L"}[m] for m in mods]
        if len(name) == 1 and name.isupper():
            mods.append("Shift_L")
            name = name.lower()
        self._press([self._code(m) for m in mods] + [self._code(name)])

    def _press(self, codes):
        """Presses the keys in order and releases them in the reverse order."""
        for c in codes:
            self.xtst.XTestFakeKeyEvent(self.dpy, c, 1, 0)
        for c in reversed(codes):
            self.xtst.XTestFakeKeyEvent(self.dpy, c, 0, 0)
        self.xlib.XFlush(self.dpy)

    def code_of(self, name):
        """(keycode, shifted) of the key that types the keysym `name` in the
        layout now on the display, on its first or its shifted level."""
        if not self._keymap:
            # Xlib keeps a connection's keyboard map from its start: a fresh
            # connection reads the layout set since.
            self._keymap = self.xlib.XOpenDisplay(self.display.encode())
        sym = self.xlib.XStringToKeysym(name.encode())
        for level in (0, 1):
            for code in range(8, 256):
                if sym and self.xlib.XkbKeycodeToKeysym(self._keymap, code, 0, level) == sym:
                    return code, level == 1
        raise Failure(f"no key types {name!r} in the keyboard layout now on the display")

    def press_code(self, code, shifted=False, mods=()):
        """Presses and releases the key with that keycode (Shift held when
        shifted, and the modifiers named as in key())."""
        codes = [self._code({"ctrl": "Control_L", "alt": "Alt_L", "shift": "Shift_L"}[m]) for m in mods]
        self._press(codes + [self._code("Shift_L")] * shifted + [code])

    def close_box(self, xid):
        """What a window manager sends to a window whose close box the
        operator clicked: WM_DELETE_WINDOW (there is no window manager here)."""
        atom = lambda name: self.xlib.XInternAtom(self.dpy, name.encode(), 0)  # noqa: E731
        event = XEvent()
        event.client.type = CLIENT_MESSAGE
        event.client.window = int(xid)
        event.client.message_type = atom("WM_PROTOCOLS")
        event.client.format = 32
        event.client.data[0] = atom("WM_DELETE_WINDOW")
        event.client.data[1] = 0  # CurrentTime
        self.xlib.XSendEvent(self.dpy, int(xid), 0, 0, ctypes.byref(event))
        self.xlib.XFlush(self.dpy)

    def sync(self):
        self.xlib.XSync(self.dpy, 0)


# ------------------------------------------------- another program's selection

class _SelectionRequest(ctypes.Structure):  # XSelectionRequestEvent
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("owner", ctypes.c_ulong), ("requestor", ctypes.c_ulong),
                ("selection", ctypes.c_ulong), ("target", ctypes.c_ulong), ("property", ctypes.c_ulong),
                ("time", ctypes.c_ulong)]


class _SelectionNotify(ctypes.Structure):  # XSelectionEvent
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("requestor", ctypes.c_ulong), ("selection", ctypes.c_ulong),
                ("target", ctypes.c_ulong), ("property", ctypes.c_ulong), ("time", ctypes.c_ulong)]


class _ClientMessage(ctypes.Structure):  # XClientMessageEvent
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("request", _SelectionRequest), ("notify", _SelectionNotify),
                ("client", _ClientMessage), ("pad", ctypes.c_long * 24)]


SELECTION_CLEAR, SELECTION_REQUEST, SELECTION_NOTIFY, CLIENT_MESSAGE = 29, 30, 31, 33
PROP_MODE_REPLACE = 0
XA_ATOM, XA_STRING = 4, 31


def xlib_for_selections():
    """Xlib, with the signatures of the calls that own, ask for and hand over selections."""
    x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    ulong, ptr = ctypes.c_ulong, ctypes.c_void_p
    x.XOpenDisplay.restype = ptr
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XDefaultRootWindow.restype = ulong
    x.XDefaultRootWindow.argtypes = [ptr]
    x.XCreateSimpleWindow.restype = ulong
    x.XCreateSimpleWindow.argtypes = [ptr, ulong] + [ctypes.c_int] * 2 + [ctypes.c_uint] * 3 + [ulong] * 2
    x.XInternAtom.restype = ulong
    x.XInternAtom.argtypes = [ptr, ctypes.c_char_p, ctypes.c_int]
    x.XGetAtomName.restype = ptr
    x.XGetAtomName.argtypes = [ptr, ulong]
    x.XSetSelectionOwner.argtypes = [ptr, ulong, ulong, ulong]
    x.XGetSelectionOwner.restype = ulong
    x.XGetSelectionOwner.argtypes = [ptr, ulong]
    x.XConvertSelection.argtypes = [ptr] + [ulong] * 5
    x.XNextEvent.argtypes = [ptr, ctypes.POINTER(XEvent)]
    x.XChangeProperty.argtypes = [ptr, ulong, ulong, ulong, ctypes.c_int, ctypes.c_int, ctypes.c_char_p,
                                  ctypes.c_int]
    x.XGetWindowProperty.argtypes = [ptr, ulong, ulong, ctypes.c_long, ctypes.c_long, ctypes.c_int, ulong,
                                     ctypes.POINTER(ulong), ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ulong),
                                     ctypes.POINTER(ulong), ctypes.POINTER(ptr)]
    x.XSendEvent.argtypes = [ptr, ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(XEvent)]
    x.XFlush.argtypes = [ptr]
    x.XSync.argtypes = [ptr, ctypes.c_int]
    x.XPending.argtypes = [ptr]
    x.XConnectionNumber.argtypes = [ptr]
    x.XCloseDisplay.argtypes = [ptr]
    x.XFree.argtypes = [ptr]
    x.XExtendedMaxRequestSize.restype = ctypes.c_long
    x.XExtendedMaxRequestSize.argtypes = [ptr]
    x.XMaxRequestSize.restype = ctypes.c_long
    x.XMaxRequestSize.argtypes = [ptr]
    return x


class SelectionOwner:
    """Another X client on the display that owns a selection (CLIPBOARD or
    PRIMARY), as a text editor does after Copy, until stop() or until another
    client takes the selection. It hands its text to whoever asks, in one
    piece (as UTF8_STRING, TEXT or text/plain, and as Latin-1 for STRING), and
    counts what it was asked for (`asked`, the targets' names) and handed out
    (`served`, bytes). With answers=False it is a hung program: it owns the
    selection and never answers, so every reader waits for its own timeout."""

    live = []

    def __init__(self, display, selection, text, answers=True):
        self.x = x = xlib_for_selections()
        self.utf8 = text.encode("utf-8")
        self.latin1 = text.encode("latin-1", "replace")
        self.answers = answers
        self.dpy = x.XOpenDisplay(display.encode())
        if not self.dpy:
            raise Failure(f"the {selection} owner cannot open display {display}")
        limit = 4 * max(x.XExtendedMaxRequestSize(self.dpy), x.XMaxRequestSize(self.dpy)) - 64
        if len(self.utf8) > limit:
            raise Failure(f"a selection of {len(self.utf8)} bytes does not fit one X request ({limit})")
        atom = lambda name: x.XInternAtom(self.dpy, name.encode(), 0)  # noqa: E731
        self.selection = atom(selection)
        self.targets = atom("TARGETS")
        self.utf8_string = atom("UTF8_STRING")
        self.texts = {atom(n) for n in ("UTF8_STRING", "TEXT", "text/plain;charset=utf-8", "text/plain")}
        self.window = x.XCreateSimpleWindow(self.dpy, x.XDefaultRootWindow(self.dpy), 0, 0, 1, 1, 0, 0, 0)
        x.XSetSelectionOwner(self.dpy, self.selection, self.window, 0)
        x.XSync(self.dpy, 0)
        if x.XGetSelectionOwner(self.dpy, self.selection) != self.window:
            raise Failure(f"another X client could not take the {selection} selection")
        self.asked = []
        self.served = 0
        self.done = threading.Event()
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()
        SelectionOwner.live.append(self)
        log(f"another X client owns {selection}: " +
            (f"it offers {len(text)} characters" if answers else "it never answers"))

    def stop(self):
        """The client ends; the selection has no owner any more."""
        self.done.set()
        self.thread.join(timeout=5)
        if self in SelectionOwner.live:
            SelectionOwner.live.remove(self)

    @classmethod
    def stop_all(cls):
        """Ends every owner, before the X server goes."""
        for owner in list(cls.live):
            owner.stop()

    def _answer(self, req):
        x = self.x
        prop = req.property or req.target
        if req.target == self.targets:
            atoms = (ctypes.c_ulong * (2 + len(self.texts)))(self.targets, XA_STRING, *sorted(self.texts))
            x.XChangeProperty(self.dpy, req.requestor, prop, XA_ATOM, 32, PROP_MODE_REPLACE,
                              ctypes.cast(atoms, ctypes.c_char_p), len(atoms))
        elif req.target in self.texts or req.target == XA_STRING:
            data, kind = (self.latin1, XA_STRING) if req.target == XA_STRING else (self.utf8, self.utf8_string)
            x.XChangeProperty(self.dpy, req.requestor, prop, kind, 8, PROP_MODE_REPLACE, data, len(data))
            self.served += len(data)
        else:
            prop = 0  # refused
        reply = XEvent()
        reply.notify.type = SELECTION_NOTIFY
        reply.notify.requestor = req.requestor
        reply.notify.selection = req.selection
        reply.notify.target = req.target
        reply.notify.property = prop
        reply.notify.time = req.time
        x.XSendEvent(self.dpy, req.requestor, 0, 0, ctypes.byref(reply))
        x.XFlush(self.dpy)

    def _serve(self):
        x = self.x
        event = XEvent()
        fd = x.XConnectionNumber(self.dpy)
        while not self.done.is_set():
            if not x.XPending(self.dpy):
                select.select([fd], [], [], 0.05)
                continue
            x.XNextEvent(self.dpy, ctypes.byref(event))
            if event.type == SELECTION_CLEAR:
                break
            if event.type != SELECTION_REQUEST:
                continue
            name = x.XGetAtomName(self.dpy, event.request.target)
            self.asked.append(ctypes.string_at(name).decode() if name else str(event.request.target))
            if name:
                x.XFree(name)
            if self.answers:
                self._answer(event.request)
        x.XCloseDisplay(self.dpy)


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


# ------------------------------------------------------------- the test's run

def main(scenario, doc, device_class=Device, artifacts_cleared=(".png", ".txt", ".log")):
    """Runs `scenario(x, prog, dev)` as the test PROGRAM ARTIFACT_DIR; 0 when it passed."""
    if len(sys.argv) != 3:
        print(doc, file=sys.stderr)
        return 2
    program, artifacts = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    os.makedirs(artifacts, exist_ok=True)
    for old in os.listdir(artifacts):
        if old.endswith(artifacts_cleared):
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
        dev = device_class()
        log(f"device at {dev.path}")
        prog = Program([program, dev.path], x.env())
        scenario(x, prog, dev)
        ok = True
    except Failure as e:
        log(f"FAIL: {e}")
        if x:
            x.screenshot_screen("failure.png")
    finally:
        SelectionOwner.stop_all()
        for p in [q.proc for q in Program.started] + [x.server if x else None]:
            if p and p.poll() is None:
                p.terminate()
                try:
                    p.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
        for n, q in enumerate(Program.started, start=1):
            with open(os.path.join(artifacts, "program-output.txt" if n == 1 else f"program-output-{n}.txt"),
                      "w") as f:
                f.write(q.output() + "\n")
        if dev:
            with open(os.path.join(artifacts, "device-transcript.txt"), "w") as f:
                for t, data in dev.transcript:
                    f.write(f"{t - T0:8.3f} {data!r}\n")
        if not ok and Program.started:
            print("--- program output ---\n" + Program.started[-1].output()[-20000:], flush=True)
    log(f"artifacts in {artifacts}")
    print("e2e: OK" if ok else "e2e: FAILED", flush=True)
    return 0 if ok else 1
