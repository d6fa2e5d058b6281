#!/usr/bin/env python3
"""A seeded random session of real X events against the program.

    random_session.py PROGRAM ARTIFACT_DIR

Thousands of random steps go to whatever windows are shown: clicks anywhere
and on the controls, keys (letters, digits, Space, Return, Tab, Escape, the
editing keys, Ctrl+A/C/V/X/Z), middle clicks, the wheel, drags on the
sliders, the Edit and Help menus (so the About window opens and is closed by
its button), the Timer and Exit buttons (so the timed-run window comes and
goes). The device at the far end of the pty answers now and then (short
replies, lines cut in two, a long line, noise) and, once in the session,
while the program is connected, vanishes: both ends of the pty are closed;
the program must report it in its message box. For a few dozen steps the
device's name then leads nowhere (connecting fails), then to a new pty.
A few times a session (at most CLOSE_VANISH_TIMES) a window closes as the
connected device vanishes, a few milliseconds apart in either order: the
About window by its Exit button, Alt+X or its close box, the timed-run
window by its Exit button or its close box (the window is opened first if
need be). The program must live and show its message, the message must
close by Return; a new device then connects and a stop key stops.
Should File > Exit be hit, the program is started again.

Checked: the program lives (a ping over its stdin is answered every few
dozen steps; it never dies), no sanitizer reports in its output, it quits
cleanly by File > Exit at the end, and every byte that reached the device is
one of a run of whole command lines "<a,b,c,d,e>" (with or without LF), plain
decimal values within the sliders' ranges, nothing else.

And the emergency stop, by a model of it. At regular points, after a click
on a button, after a menu was opened and closed (by Escape, a click
elsewhere or an item), while one is open and after a lone Alt, the session
presses a stop key (Space, d or D, at random) in the window in front while
the port is open, and exactly one stop line must reach the device within
0.5 s: "<0,0,0,0,0>\n" from the main window, "<0,0,0,0,0>" from the
timed-run window, and from the About window the timed-run window's while
that is shown, else the main window's; nothing more for 0.2 s after it (in
the timed-run window, or About in front of it, with the countdown at zero,
the one further stop of its last tick a second later). Before each such check the session waits
until nothing the program sends by itself can come in between (the
greeting a second after connecting, a countdown's stop at time-up); it asks
the program for its state (the "state" command of kelmora_e2e). The stop is
not asked for where the keys are the operator's text: with the keyboard in
an editable log (a click on another control first puts it elsewhere). d and
D in an open menu where an enabled item has d as its access key (Edit's
Delete, with text selected where the keyboard is; the program tells the
open menu's enabled access keys) choose that item and send nothing; where
that item is greyed they close the menu and stop. The checks are named in a
failure:
  stop                        regular point, keyboard outside the logs
  stop-after-button           the clicked button has the keyboard
  stop-after-disabled-button  the clicked (or stop-keyed) button disabled
                              itself: the keyboard must be where stop keys work
  stop-after-menu             a menu was shown and has closed since the last check
  stop-in-menu                a menu is open: Space and d, D (where no item
                              takes them) close it and stop
  menu-access-key             d or D where an enabled item of the open menu has
                              d as its access key: no stop line
  stop-after-alt              a lone Alt tap
  stop-in-about               the About window in front: the timed-run window's
                              stop while it is shown, else the main window's
  greeting                    one stop line a second after connecting
  unplug                      the device vanished: "Connect" once the message is closed
  reconnect                   the device is back: one "a" connects and greets
  close-and-vanish            a window closed as the device vanished: the
                              program lives and shows its message
The session also fails when it performed fewer stop checks than one per
125 steps, or never the unplug and reconnect checks.

Environment: KELMORA_SESSION_SEED (default: a fresh seed, printed),
KELMORA_SESSION_STEPS (default 2500), KELMORA_SESSION_LENIENT (a comma-
separated list of check names whose failures are only counted and logged,
for runs against a program known to fail them; default none: every check is
strict). The seed and the step count are printed at the start and with a
failure; the same pair replays the same choices (the program's timing may
still differ).
"""

import os
import random
import re
import subprocess
import sys
import threading
import time
import tty

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xharness import STOP, STOP_LF, WAIT, Device, Failure, Program, XInput, close_window, log, main  # noqa: E402

STEPS = 2500
SYNC_EVERY = 40      # steps between pings
CHECK_EVERY = 100    # steps between regular stop checks
PACE = 0.008         # seconds between steps

# The stop model's bounds (this machine stalls up to ~130 ms).
STOP_WITHIN = 0.5          # a stop key's line at the device, at the latest
STOP_QUIET = 0.15          # and nothing more for this long after it
GREETING_AFTER = (0.85, 1.7)   # seconds from connecting to the greeting's stop line
LAST_TICK_AFTER = (0.85, 1.7)  # from a stop key to the countdown's last tick at zero
SETTLE_LIMIT = 3.0         # how long a check waits for the program's own stops to pass
P_AFTER_CLICK = 0.1        # a stop check after a click on a button (always after a STOP button)
P_GREET = 0.2              # at a regular check with the port closed: connect, check the greeting, go on
P_CONNECT = 0.7            # (less than this: connect and leave the check to the next time)
P_LAST_TICK = 0.3          # after a stop key in the timed-run window at zero: wait for the last tick's stop
CLOSE_VANISH_TIMES = 4     # a window closed as the device vanishes: at most this many times a session,
CLOSE_VANISH_FROM = 0.15   # from this share of the steps on,
CLOSE_GAP = (0.01, 0.04)   # this many seconds apart, in either order

STOP_KEYS = ("space", "d", "D")
MENU_TITLES = ("File", "Edit", "Help")
MENU_KEYS = {"File": "alt+f", "Edit": "alt+e", "Help": "alt+h"}
# Where a stop key is the operator's text.
EDITABLE_LOGS = ("Window1/TextArea1", "Window2/TextArea1")
# Controls a click hands the keyboard to, with no effect worth the name.
FOCUS_SPOTS = {
    "Window1": ("Button1", "RPMFLD", "ROTFLD", "PROTFLD", "PAUSEFLD", "RAMPFLD", "TextField2"),
    "Window2": ("RPM_FLD", "ROT_FLD", "PROT_FLD", "PAUSE_FLD", "RAMP_FLD", "HR1FLD", "HR2FLD", "MIN1FLD", "MIN2FLD",
                "SEC1FLD", "SEC2FLD"),
}
# Buttons that leave their window in front after a click.
BUTTONS = {
    "Window1": ("ConnectButton", "STARTButton", "STOPButton", "Button1"),
    "Window2": ("START_BTN", "STOP_BTN", "SECBTN2UP", "SECBTN2DWN", "SECBTN1UP", "SECBTN1DWN", "MINBTN2UP",
                "MINBTN2DWN", "MINBTN1UP", "MINBTN1DWN", "HRBTN2UP", "HRBTN2DWN", "HRBTN1UP", "HRBTN1DWN"),
}
STOP_BUTTONS = ("Window1/STOPButton", "Window2/STOP_BTN")
CHECKS = ("stop", "stop-after-button", "stop-after-disabled-button", "stop-after-menu", "stop-in-menu",
          "menu-access-key", "stop-after-alt", "stop-in-about", "greeting", "unplug", "reconnect",
          "close-and-vanish")

# The run values' ranges, in the order of the command line.
RANGES = (("RPM", 1000), ("ROT", 500), ("PROT", 9), ("PAUSE", 32765), ("RAMP", 100))
NUMBER = rb"(0|[1-9][0-9]*)"
COMMAND = re.compile(rb"<" + rb",".join([NUMBER] * 5) + rb">\n?")

SANITIZER = re.compile(r"ERROR: \w+Sanitizer|runtime error:|SUMMARY: \w+Sanitizer|WARNING: \w+Sanitizer")

READ_ERROR = "An error occured while reading data from the device."

OUR_WINDOWS = ("Window1", "Window2", "About_Win")

KEYS = (list("asdfghjklqwertyuiopzxcvbnm") * 3 + list("asdASD") * 4 + list("0123456789") * 2 + list("QWXZ")
        + ["space"] * 6 + ["Return", "Tab", "shift+Tab", "Escape", "BackSpace", "Delete", "Left", "Right",
                           "Home", "End"] * 2
        + ["ctrl+a", "ctrl+c", "ctrl+v", "ctrl+x", "ctrl+z"] * 2)


def check_command_lines(data):
    """Every byte belongs to a whole, well-formed command line with values in range."""
    pos = 0
    while pos < len(data):
        m = COMMAND.match(data, pos)
        if not m:
            raise Failure(f"the bytes at the device are not command lines from offset {pos}: "
                          f"{data[max(0, pos - 40):pos]!r} then {data[pos:pos + 40]!r}")
        for (name, top), value in zip(RANGES, m.groups()):
            if int(value) > top:
                raise Failure(f"{name} {int(value)} beyond {top} in {m.group(0)!r} at offset {pos} at the device")
        pos = m.end()


class LiveDevice(Device):
    """A device that reads all the time, answers when told and can vanish."""

    def __init__(self):
        super().__init__()
        os.set_blocking(self.master, False)
        self.lock = threading.Lock()
        self.running = True
        self.thread = threading.Thread(target=self._loop, daemon=True)
        self.thread.start()

    def _loop(self):
        while self.running:
            with self.lock:
                self._drain()
            time.sleep(0.005)

    def _drain(self):
        while self.master is not None:
            try:
                data = os.read(self.master, 4096)
            except OSError:  # nothing there now (or nobody at the other end)
                return
            if not data:
                return
            self.transcript.append((time.monotonic(), data))

    def reply(self, data):
        with self.lock:
            if self.master is None:
                return
            try:
                os.write(self.master, data)
            except OSError:
                pass  # the program does not read: the pty is full

    def vanish(self):
        """Takes in what the program sent so far, then closes both ends."""
        with self.lock:
            self._drain()
            self.close()
            self.master = self.slave = None

    def renew(self):
        """A new device (a new pty) appears."""
        with self.lock:
            self.master, self.slave = os.openpty()
            tty.setraw(self.slave)
            tty.setraw(self.master)
            os.set_blocking(self.master, False)
            self.path = os.ttyname(self.slave)

    def mark(self):
        """A place in the transcript: what arrives later is since(mark)."""
        with self.lock:
            self._drain()
            return len(self.transcript)

    def since(self, mark):
        """The bytes that arrived after the mark, and when the last of them came."""
        with self.lock:
            self._drain()
            chunks = self.transcript[mark:]
        return b"".join(d for _, d in chunks), (chunks[-1][0] if chunks else None)

    def collect(self, mark, count, deadline):
        """Waits until `count` bytes have arrived after the mark or the deadline has passed."""
        while True:
            data, last = self.since(mark)
            if len(data) >= count or time.monotonic() >= deadline:
                return data, last
            time.sleep(0.002)

    def stop(self):
        self.running = False
        self.thread.join()
        with self.lock:
            self._drain()


class Session:
    def __init__(self, x, prog, dev, seed, steps):
        self.x, self.prog, self.dev = x, prog, dev
        self.xi = XInput(x.display)
        self.rng = random.Random(seed)
        self.steps = steps
        self.program = prog.proc.args[0]
        self.vanished = False
        self.renew_at = None
        self.listed = dev.path  # where the program finds the device
        self.restarts = 0
        self.counts = {}
        self.step = 0
        self.trail = []  # (time, step, action): written to session-steps.txt
        # The stop model's bookkeeping.
        self.lenient = {c for c in os.environ.get("KELMORA_SESSION_LENIENT", "").replace(" ", "").split(",") if c}
        unknown = self.lenient - set(CHECKS)
        if unknown:
            raise Failure(f"KELMORA_SESSION_LENIENT names no check: {sorted(unknown)} (checks: {', '.join(CHECKS)})")
        self.checked = {}    # check -> how many were made
        self.excused = {}    # check -> how many failed leniently
        self.skipped = {}    # why -> how many checks could not be made
        self.menus_seen = 0  # the program's count of shown menus at the last stop check
        self.alt_tapped = False
        self.check_again_at = None  # a regular check postponed after connecting
        self.close_vanishes = 0

    # ------------------------------------------------------------ helpers

    def windows(self):
        """The shown windows as (X id, class), ours and the dialogs."""
        return sorted(self.prog.shown_windows().items())

    def dialogs(self):
        return [(xid, c) for xid, c in self.windows() if c not in OUR_WINDOWS]

    def place(self, xid):
        return self.xi.geometry(xid)

    def point_in(self, xid, rect=None):
        """A random screen point in the window, or in the rectangle (window-relative) of it."""
        g = self.place(xid)
        if not g:
            return None
        wx, wy, ww, wh = g
        rx, ry, rw, rh = rect or (0, 0, ww, wh)
        return wx + rx + self.rng.randrange(max(1, rw)), wy + ry + self.rng.randrange(max(1, rh))

    def on_file_title(self, xid, cls, px, py):
        rect = self.prog.menubar.get((cls, "File"))
        g = self.place(xid)
        if not rect or not g:
            return False
        x, y, w, h = rect
        return g[0] + x <= px < g[0] + x + w and g[1] + y <= py < g[1] + y + h

    def target(self):
        """The window the next step goes to: mostly a dialog when one is up."""
        dialogs = self.dialogs()
        if dialogs and self.rng.random() < 0.7:
            return self.rng.choice(dialogs)
        shown = self.windows()
        return self.rng.choice(shown) if shown else (None, None)

    def named(self, cls, pattern=""):
        return [(name, rect) for (c, name), rect in list(self.prog.controls.items())
                if c == cls and re.search(pattern, name)]

    def sync(self, what):
        """Waits until the program has caught up; False when it has ended instead."""
        self.xi.sync()
        try:
            self.prog.ping(what)
        except Failure as hang:
            try:
                self.prog.proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                raise hang from None
            return False
        return True

    def click_at(self, p, number=1):
        """A click of the steps. One that closes no menu ends a menu's turn:
        the next stop check is an ordinary one again."""
        closes = self.prog.open_menus()
        self.xi.click(*p, number=number)
        if not closes:
            self.menus_seen = self.prog.menus_shown

    # ------------------------------------------------------------ actions

    def click(self):
        xid, cls = self.target()
        p = xid and self.point_in(xid)
        if not p or self.on_file_title(xid, cls, *p):
            return
        self.xi.focus(xid)
        n = self.rng.choice((1, 1, 1, 1, 2))
        for _ in range(n):
            self.click_at(p)
        return f"{cls} at {p} x{n}"

    def click_control(self):
        xid, cls = self.target()
        controls = xid and self.named(cls)
        if not controls:
            return self.click()
        name, rect = self.rng.choice(controls)
        p = self.point_in(xid, rect)
        control = f"{cls}/{name}"
        check = (name in BUTTONS.get(cls, ()) and not self.dialogs()
                 and self.rng.random() < (1.0 if control in STOP_BUTTONS else P_AFTER_CLICK))
        before = self.state("before a click on a button") if p and check else None
        if p:
            self.xi.focus(xid)
            self.click_at(p)
        if before:
            self.after_click(cls, name, before)
        return f"{cls} {name}"

    def key(self):
        xid, cls = self.target()
        if xid:
            self.xi.focus(xid)
        key = self.rng.choice(KEYS)
        self.xi.key(key)
        return f"{cls} {key}"

    def type_value(self):
        xid, cls = self.target()
        fields = xid and self.named(cls, "FLD$")
        if not fields:
            return self.key()
        name, rect = self.rng.choice(fields)
        p = self.point_in(xid, rect)
        if not p:
            return None
        self.xi.focus(xid)
        self.click_at(p)
        digits = "".join(self.rng.choice("0123456789999") for _ in range(self.rng.randrange(1, 7)))
        for d in digits:
            self.xi.key(d)
        return f"{cls} {name} {digits}"

    def middle_click(self):
        xid, cls = self.target()
        p = xid and self.point_in(xid)
        if p:
            self.click_at(p, 2)
        return f"{cls} at {p}"

    def wheel(self):
        xid, _ = self.target()
        p = xid and self.point_in(xid)
        if p:
            self.xi.move(*p)
            for _ in range(self.rng.randrange(1, 4)):
                b = self.rng.choice((4, 5))
                self.xi.button(b, True)
                self.xi.button(b, False)

    def drag(self):
        xid, cls = self.target()
        sliders = xid and self.named(cls, "Slider$")
        if not sliders:
            return self.click()
        name, (x, y, w, h) = self.rng.choice(sliders)
        g = self.place(xid)
        if not g:
            return
        self.xi.move(g[0] + x + self.rng.randrange(w), g[1] + y + h // 2)
        self.xi.button(1, True)
        end = x + self.rng.randrange(-40, w + 40)
        for i in range(1, 5):
            self.xi.move(g[0] + x + (end - x) * i // 4, g[1] + y + h // 2 + self.rng.randrange(-8, 9))
            time.sleep(0.005)
        self.xi.button(1, False)
        return f"{cls} {name} to {end - x}"

    def menu(self):
        xid, cls = self.target()
        titles = [(t, r) for (c, t), r in list(self.prog.menubar.items()) if c == cls and t != "File"]
        g = xid and self.place(xid)
        if not titles or not g:
            return self.click()
        title, (x, y, w, h) = self.rng.choice(titles)
        self.xi.focus(xid)
        self.xi.click(g[0] + x + w // 2, g[1] + y + h // 2)
        time.sleep(0.05)
        items = [(i, r) for (m, i), r in list(self.prog.items.items()) if m == title]
        if items and self.rng.random() < 0.8:
            item, (ix, iy, iw, ih) = self.rng.choice(items)
            self.xi.click(ix + self.rng.randrange(iw), iy + self.rng.randrange(ih))
            return f"{title} > {item}"
        return title

    def reply(self):
        r = self.rng.random()
        if r < 0.4:
            data = b"OK\r\n"
        elif r < 0.55:
            data = b"OK 1\r\nPART"
        elif r < 0.7:
            data = b"IAL\r\n"
        elif r < 0.75:
            data = b"L" * self.rng.randrange(1000, 5000) + b"\r\n"
        else:
            data = bytes(self.rng.randrange(256) for _ in range(self.rng.randrange(1, 40)))
        self.dev.reply(data)
        return repr(data[:20]) + (f"... ({len(data)} bytes)" if len(data) > 20 else "")

    def pause(self):
        time.sleep(self.rng.choice((0.1, 0.3, 0.6)))

    def menu_then_stop(self):
        """A menu of the main window opened (by a click or Alt+letter) and then
        closed (Escape, a click elsewhere, an item) or left open, or a lone Alt
        tap; then a stop key."""
        xid = self.shown_xid("Window1")
        if not xid or self.dialogs():
            return self.menu()
        st = self.keyboard_off_logs("Window1")
        if not st:
            return "no check"
        if self.rng.random() < 0.15:
            self.xi.key("Alt_L")
            self.alt_tapped = True
            st = self.settle(None, "after a lone Alt")
            if st:
                self.stop_check("Window1", st, "after a lone Alt tap", "stop-after-alt")
            self.alt_tapped = False
            return "lone Alt, then a stop key"
        title = self.rng.choice(("File", "Edit", "Edit", "Help", "Help"))
        if self.rng.random() < 0.5:
            self.xi.key(MENU_KEYS[title])
            how = MENU_KEYS[title]
        else:
            x, y, w, h = self.prog.menubar[("Window1", title)]
            g = self.place(xid)
            if not g:
                return None
            self.xi.click(g[0] + x + w // 2, g[1] + y + h // 2)
            how = f"a click on {title}"
        st = self.wait_popup(lambda p: p in MENU_TITLES, f"{title} opened by {how}")
        if not st:
            return f"{title} never opened"
        moves = [self.rng.choice(("Left", "Right")) for _ in range(self.rng.choice((0, 0, 0, 1, 2)))]
        for move in moves:  # on along the menu bar
            self.xi.key(move)
        if moves:
            st = self.wait_popup(lambda p: p in MENU_TITLES, "moving along the menu bar")
            if not st:
                return f"{title} by {how}, then no menu open"
            how += f", then {' '.join(moves)} to {st['popup']}"
            title = st["popup"]
        end = self.rng.choice(("Escape", "Escape", "click", "item", "open", "open"))
        if end == "open":
            self.stop_in_menu(title, f"{title} open (by {how})")
            return f"{title} open, then a stop key"
        if end == "item" and title == "Help":
            # Help > About, by its item or its access key: the About window comes.
            if self.rng.random() < 0.5:
                self.xi.key("a")
            else:
                ix, iy, iw, ih = next(r for (m, i), r in list(self.prog.items.items())
                                      if m == "Help" and i.startswith("About"))
                self.xi.click(ix + iw // 2, iy + ih // 2)
        elif end == "click" or end == "item":
            p = self.empty_spot(xid, "Window1")
            if not p:
                self.xi.key("Escape")
            else:
                self.xi.click(*p)
        else:
            self.xi.key("Escape")
        if not self.wait_popup(lambda p: p == "-", f"{title} closing by {end}"):
            return f"{title} by {how} did not close by {end}"
        # Where the item opened the About window, either window may be in front.
        cls = "About_Win" if "About_Win" in self.shown() and self.rng.random() < 0.5 else "Window1"
        st = self.settle(cls, f"after {title} closed by {end}")
        if st:
            self.stop_check(cls, st, f"after {title} (opened by {how}) closed by {end}")
        return f"{title} by {how}, closed by {end}, then a stop key"

    def alt_menu(self):
        """Alt+letter on whatever window is targeted (the menus are the main window's)."""
        xid, cls = self.target()
        if xid:
            self.xi.focus(xid)
        key = MENU_KEYS[self.rng.choice(MENU_TITLES[1:])]
        self.xi.key(key)
        return f"{cls} {key}"

    def close_as_device_vanishes(self):
        """A window closes as the connected device vanishes (see the head of the file)."""
        if (self.close_vanishes >= CLOSE_VANISH_TIMES or self.step < self.steps * CLOSE_VANISH_FROM
                or self.renew_at is not None or self.dev.master is None or self.dialogs()):
            return None
        st = self.state("before a window closes as the device vanishes")
        if st["connect"] != "Disconnect" or st["popup"] != "-":
            return None
        cls, xid = self.window_to_close()
        if not xid:
            return None
        # Alt+X presses Exit a moment after the key: the likeliest to close
        # the window while the message is up.
        hows = ("Exit", "alt+x", "alt+x", "close box") if cls == "About_Win" else ("Exit", "close box")
        how, first, gap = self.rng.choice(hows), self.rng.choice(("close", "vanish")), self.rng.uniform(*CLOSE_GAP)
        what = (f"{cls} closed by {how} {1000 * gap:.0f} ms {'before' if first == 'close' else 'after'} "
                "the device vanished")
        # In front and active, as it is once the operator has looked at it.
        if not self.settle(cls, f"{cls} in front before it closes"):
            return None
        self.close_vanishes += 1
        self.listed = os.path.join(self.x.artifacts, "no-such-device")
        self.prog.command(f"device {self.listed}")
        self.prog.wait_line(rf"device {re.escape(self.listed)}", "the program takes the vanished device's path")
        self.prog.skip_seen()
        acts = [lambda: close_window(self.xi, self.prog, cls, xid, how), self.dev.vanish]
        for act in acts if first == "close" else acts[::-1]:
            act()
            time.sleep(gap)
        log(f"step {self.step}: {what}")
        try:
            self.prog.wait_line(re.escape(f"message {READ_ERROR}"), f"{what}: the message")
        except Failure as e:
            if self.sync(f"after {what}"):
                self.verdict("close-and-vanish", False, str(e))
        time.sleep(0.3)  # the operator reads the message (and a close by a key is carried out meanwhile)
        if not self.sync(f"after {what}"):
            time.sleep(0.2)  # the rest of its output
            tail = [line for line in self.prog.output().splitlines()[-40:] if "free()" in line or "SUMMARY" in line]
            raise Failure(f"close-and-vanish: {what}: the program ended with status {self.prog.proc.poll()}"
                          + (f": {tail[0]}" if tail else ""))
        self.verdict("close-and-vanish", True, what)
        self.close_message_after_unplug()
        self.new_device(self.step)
        if self.connect_and_greet("reconnect", "a"):
            st = self.keyboard_off_logs("Window1")
            if st:
                self.stop_check("Window1", st, f"after {what} and a new device")
        return what

    def window_to_close(self):
        """(class, X id) of the About or the timed-run window, opened first if neither is shown."""
        shown = {c: xid for xid, c in self.windows()}
        for cls in self.rng.sample(["About_Win", "Window2"], 2):
            if cls in shown:
                return cls, shown[cls]
        w1 = shown.get("Window1")
        if not w1:
            return None, None
        self.xi.focus(w1)
        if self.rng.random() < 0.5:
            cls = "About_Win"
            self.xi.key("alt+h")
            self.wait_popup(lambda p: p == "Help", "Help opening to open About")
            self.xi.key("a")
        else:
            cls = "Window2"
            self.press(w1, "Window1", "Button2")
        deadline = time.monotonic() + 2
        while cls not in self.shown():
            if time.monotonic() > deadline:
                return None, None
            time.sleep(0.02)
        xid = self.shown_xid(cls)
        self.x.wait_viewable(xid, True, f"{cls} opened to be closed")
        return cls, xid

    ACTIONS = ((click, 26), (click_control, 20), (key, 26), (type_value, 5), (middle_click, 4), (wheel, 4),
               (drag, 6), (menu, 4), (menu_then_stop, 1), (alt_menu, 1), (reply, 6), (pause, 1),
               (close_as_device_vanishes, 1))

    # ------------------------------------------------------ the stop model

    def shown(self):
        return {c for _, c in self.windows()}

    def shown_xid(self, cls):
        for xid, c in self.windows():
            if c == cls:
                return xid
        return None

    def state(self, what):
        """The program's state once it has taken in every event sent so far."""
        if self.dialogs():  # a modal message takes the keys: no barrier key gets through
            self.xi.sync()
            return self.prog.state(what)
        return self.prog.state_after(self.xi, what)

    def skip(self, why):
        self.skipped[why] = self.skipped.get(why, 0) + 1

    def verdict(self, check, ok, message):
        """Fails the session unless ok; a lenient check's failure is only counted."""
        self.checked[check] = self.checked.get(check, 0) + 1
        if ok:
            return True
        if check in self.lenient:
            self.excused[check] = self.excused.get(check, 0) + 1
            log(f"step {self.step}: {check} failed (lenient): {message}")
            return False
        raise Failure(f"{check}: {message}")

    def port_open(self, st):
        return st["connect"] == "Disconnect" and self.dev.master is not None and not self.dialogs()

    def settle(self, cls, what, silent=False):
        """Puts `cls` in front (None: leaves the keyboard where it is) and waits
        until nothing the program sends by itself can fall into the next
        check: the greeting after a connection, and a countdown's tick at zero
        (with silent, any countdown). The program's state then, or None."""
        xid = self.shown_xid(cls) if cls else None
        if cls and not xid:
            self.skip(f"{cls} not shown")
            return None
        deadline = time.monotonic() + SETTLE_LIMIT
        while True:
            if xid:
                self.xi.focus(xid)
            st = self.state(what)
            counting = st["countdown"] not in ("0", "-") and (silent or st["digits"] == "000000")
            if (not cls or st["active"] == cls) and st["welcome"] in ("0", "-") and not counting:
                time.sleep(0.03)  # what the program wrote before it answered reaches the device
                return st
            if time.monotonic() > deadline:
                self.skip(f"not settled {what}: {st}")
                return None
            time.sleep(0.05)

    def wait_popup(self, want, what, timeout=2.0):
        """The state once the open popup (a menu's title, or "-") satisfies want; None if it never does."""
        deadline = time.monotonic() + timeout
        while True:
            st = self.state(what)
            if want(st["popup"]):
                return st
            if time.monotonic() > deadline:
                self.skip(f"popup {st['popup']} {what}")
                return None
            time.sleep(0.02)

    def empty_spot(self, xid, cls):
        """A point of the window's content on no control and off the menu bar."""
        g = self.place(xid)
        if not g:
            return None
        rects = [r for (c, _), r in list(self.prog.controls.items()) if c == cls]
        rects += [r for (c, _), r in list(self.prog.menubar.items()) if c == cls]
        top = max([y + h for (c, _), (x, y, w, h) in list(self.prog.menubar.items()) if c == cls] or [0])
        for _ in range(40):
            x, y = self.rng.randrange(g[2]), self.rng.randrange(top + 4, max(top + 5, g[3]))
            if not any(rx - 4 <= x < rx + rw + 4 and ry - 4 <= y < ry + rh + 4 for rx, ry, rw, rh in rects):
                return g[0] + x, g[1] + y
        return None

    def keyboard_off_logs(self, cls):
        """Puts `cls` in front with the keyboard outside its logs (a click on a
        control that takes it harmlessly, when it is in a log or at random)."""
        st = self.settle(cls, f"{cls} in front")
        if st and (self.underlying_focus(st) in EDITABLE_LOGS or self.rng.random() < 0.3):
            name = self.rng.choice(FOCUS_SPOTS[cls])
            xid = self.shown_xid(cls)
            rect = self.prog.controls.get((cls, name))
            g = xid and self.place(xid)
            if not rect or not g:
                return None
            self.xi.click(g[0] + rect[0] + rect[2] // 2, g[1] + rect[1] + rect[3] // 2)
            st = self.settle(cls, f"after a click on {name}")
        if st and self.underlying_focus(st) in EDITABLE_LOGS:
            self.skip(f"keyboard stays in {st['focus']}")
            return None
        return st

    def underlying_focus(self, st):
        """The control that has the keyboard, or gets it back once the menu bar lets it go."""
        return self.prog.focus_off_menubar if st["focus"].endswith("/QMenuBar") else st["focus"]

    def check_name(self, st, cls, name):
        """The check a stop key makes in this state: `name`, unless a menu's turn is what is tested."""
        if st["popup"] in MENU_TITLES:
            return "stop-in-menu"
        if self.alt_tapped:
            return "stop-after-alt"
        if self.prog.menus_shown != self.menus_seen or st["focus"].endswith("/QMenuBar"):
            return "stop-after-menu"
        return name

    def expect_stop(self, check, cls, st, key, why):
        """key in `cls` must bring exactly one stop line of the window's form within STOP_WITHIN."""
        form = self.stop_form(cls)
        mark = self.dev.mark()
        self.xi.key(key)
        pressed = time.monotonic()
        data, last = self.dev.collect(mark, len(form), pressed + STOP_WITHIN)
        if data == form:
            time.sleep(max(0.0, last + STOP_QUIET - time.monotonic()))
            data, _ = self.dev.since(mark)
        took = f"{(last - pressed) * 1000:.0f} ms after the key" if last else f"nothing within {STOP_WITHIN} s"
        ok = data == form and last - pressed <= STOP_WITHIN
        self.verdict(check, ok, f"{why}: {key!r} in {cls} (keyboard on {st['focus']}, menu open: {st['popup']}) "
                                f"must bring exactly {form!r} to the device within {STOP_WITHIN * 1000:.0f} ms; "
                                f"got {data!r} ({took})")
        if ok and form == STOP and st["digits"] == "000000" and self.rng.random() < P_LAST_TICK:
            # The stop key leaves the countdown one more tick; at zero it stops once more.
            data, last = self.dev.collect(mark, 2 * len(form), pressed + LAST_TICK_AFTER[1])
            time.sleep(max(0.0, (last or 0) + STOP_QUIET - time.monotonic()))
            data, _ = self.dev.since(mark)
            late = last and LAST_TICK_AFTER[0] <= last - pressed <= LAST_TICK_AFTER[1]
            self.verdict(check, data == 2 * form and late,
                         f"{why}: after {key!r} in {cls} with the countdown at zero, its last tick must stop once "
                         f"more {LAST_TICK_AFTER[0]}-{LAST_TICK_AFTER[1]} s later: got {data!r}"
                         + (f", the last {(last - pressed) * 1000:.0f} ms after the key" if last else ""))
        self.menus_seen = self.prog.menus_shown
        self.alt_tapped = False
        return ok

    def stop_form(self, cls):
        """The stop line a stop key in `cls` sends: the About window acts for
        the timed-run window while that is shown."""
        return STOP if cls == "Window2" or (cls == "About_Win" and "Window2" in self.shown()) else STOP_LF

    def stop_check(self, cls, st, why, name="stop"):
        """A stop key in `cls` as it stands (st: its state just before)."""
        if not self.port_open(st):
            self.skip("port closed")
            return
        if st["popup"] not in MENU_TITLES + ("-",):  # the device list's drop-down takes the keys
            self.skip("a drop-down open")
            return
        if cls != "About_Win" and st["popup"] not in MENU_TITLES and self.underlying_focus(st) in EDITABLE_LOGS:
            self.skip("keyboard in a log")
            return
        check = "stop-in-about" if cls == "About_Win" else self.check_name(st, cls, name)
        key = self.rng.choice(STOP_KEYS)
        self.expect_stop(check, cls, st, key, why)
        button = st["focus"]
        if button in STOP_BUTTONS and button not in st["disabled"].split(",") and check in ("stop", name):
            # The stop key pressed the enabled STOP button's window STOP, which disables the button.
            st = self.settle(cls, "after a stop key on a STOP button")
            if st and self.port_open(st):
                self.expect_stop("stop-after-disabled-button", cls, st, self.rng.choice(STOP_KEYS),
                                 f"{why}, after a stop key disabled {button}, which had the keyboard")

    def stop_in_menu(self, title, why):
        """A stop key while a menu of the main window is open."""
        st = self.state("a menu open")
        # The greeting after a recent connection would fall into the check.
        deadline = time.monotonic() + SETTLE_LIMIT
        while st["welcome"] not in ("0", "-") and time.monotonic() < deadline:
            time.sleep(0.05)
            st = self.state("a menu open, the greeting out")
        time.sleep(0.03)  # what the program wrote before it answered reaches the device
        if st["popup"] != title or not self.port_open(st) or st["welcome"] not in ("0", "-"):
            self.skip("menu closed, port closed or greeting pending")
            return
        key = self.rng.choice(STOP_KEYS)
        if key != "space" and "d" in st["access"]:
            mark = self.dev.mark()
            self.xi.key(key)
            time.sleep(0.3)
            data, _ = self.dev.since(mark)
            self.verdict("menu-access-key", data == b"",
                         f"{why}: {key!r} is the access key of an enabled item of {title} (enabled access keys: "
                         f"{st['access']}), which keeps it: expected no bytes at the device, got {data!r}")
        elif self.expect_stop("stop-in-menu", "Window1", st, key, why):
            after = self.wait_popup(lambda p: p == "-", f"{title} closing on {key!r}", timeout=STOP_WITHIN)
            self.verdict("stop-in-menu", after is not None, f"{why}: {key!r} stopped but left {title} open")
        elif self.quits():
            return  # the key chose File > Exit (a lenient check's failure): the next step starts it again
        for _ in range(3):  # whatever the key did, the menus go
            if self.state("after a stop key in a menu")["popup"] == "-":
                break
            self.xi.key("Escape")
            time.sleep(0.05)

    def quits(self):
        """Whether the program is ending (within a second)."""
        try:
            self.prog.proc.wait(timeout=1.0)
        except subprocess.TimeoutExpired:
            return False
        return True

    def after_click(self, cls, name, before):
        """A stop key after a click on a button of `cls`; before: the state before the click."""
        control = f"{cls}/{name}"
        st = self.settle(cls, f"after a click on {name}")
        if not st or self.dialogs():
            self.skip("no state after a click")
            return
        if control in before["disabled"].split(","):
            self.stop_check(cls, st, f"after a click on the disabled {name}")
        elif st["focus"] == control:
            self.stop_check(cls, st, f"after a click on {name}", "stop-after-button")
        elif control in st["disabled"].split(","):
            # The keyboard must have gone where the stop keys work, whatever the report says.
            if self.port_open(st):
                self.expect_stop(self.check_name(st, cls, "stop-after-disabled-button"), cls, st,
                                 self.rng.choice(STOP_KEYS), f"after a click on {name}, which disabled itself")
        else:
            self.stop_check(cls, st, f"after a click on {name} (the keyboard went on)")

    def regular_check(self):
        """At a regular point: a stop key in one of the windows shown."""
        for _ in range(4):
            dialogs = self.dialogs()
            if not dialogs:
                break
            self.xi.focus(dialogs[0][0])
            self.xi.key("Return")
            self.sync("closing a message before a check")
        if self.dialogs():
            self.skip("a message stays")
            return
        st = self.state("a regular check")
        if st["popup"] in MENU_TITLES:
            self.stop_in_menu(st["popup"], f"{st['popup']} left open by the steps before")
            return
        if st["popup"] != "-":  # the device list's drop-down
            self.xi.key("Escape")
        if st["connect"] != "Disconnect":
            r = self.rng.random()
            if r < P_GREET:
                self.connect_and_greet("greeting", "ConnectButton")
            elif r < P_CONNECT:
                self.connect_now()
                self.check_again_at = self.step + 10  # once the greeting is out
                return
        # The About window is in front less often than the others.
        shown = sorted(self.shown() & {"Window1", "Window2", "About_Win"}) or ["Window1"]
        cls = self.rng.choices(shown, [1 if c == "About_Win" else 3 for c in shown])[0]
        st = self.settle(cls, "a regular check") if cls == "About_Win" else self.keyboard_off_logs(cls)
        if st:
            self.stop_check(cls, st, "a regular check")

    def connect_and_greet(self, check, how):
        """Connects in the main window, alone in front, with a click on the
        Connect button or, with the keyboard on the Clear button, the key "a";
        then the greeting stop line must come a second later, and only it.
        The verdict, or None when the connection could not be tried."""
        if not self.main_window_alone():
            return None
        st = self.settle("Window1", "before connecting", silent=True)
        if not st or st["connect"] == "Disconnect" or self.dev.master is None:
            self.skip("cannot connect now")
            return None
        xid = self.shown_xid("Window1")
        g = self.place(xid)
        target = "Button1" if how == "a" else "ConnectButton"
        rect = self.prog.controls.get(("Window1", target))
        if not g or not rect:
            return None
        click = g[0] + rect[0] + rect[2] // 2, g[1] + rect[1] + rect[3] // 2
        if how == "a":
            self.xi.click(*click)
            st = self.settle("Window1", "the keyboard on Clear", silent=True)
            if not st:
                return None
        mark = self.dev.mark()
        if how == "a":
            self.xi.key("a")
        else:
            self.xi.click(*click)
        pressed = time.monotonic()
        caption = ""
        while time.monotonic() < pressed + 1.0 and caption != "Disconnect":
            time.sleep(0.01)
            caption = self.prog.state("connecting")["connect"]
        if not self.verdict(check, caption == "Disconnect",
                            f"{how!r} in the main window with a device there: the Connect button reads {caption!r} "
                            f"a second later, not 'Disconnect'"):
            return False
        data, last = self.dev.collect(mark, len(STOP_LF), pressed + GREETING_AFTER[1])
        time.sleep(max(0.0, (last or pressed) + STOP_QUIET - time.monotonic()))
        data, _ = self.dev.since(mark)
        after = last - pressed if last else None
        return self.verdict(check, data == STOP_LF and GREETING_AFTER[0] <= after <= GREETING_AFTER[1],
                            f"connecting by {how!r}: expected the greeting {STOP_LF!r} alone "
                            f"{GREETING_AFTER[0]}-{GREETING_AFTER[1]} s later, got {data!r}"
                            + (f", the last byte {after * 1000:.0f} ms after" if after else ""))

    def connect_now(self):
        """A click on the Connect button of the main window, if it is shown and no message is."""
        xid = self.shown_xid("Window1")
        if xid and not self.dialogs() and self.dev.master is not None:
            self.press(xid, "Window1", "ConnectButton")

    def main_window_alone(self):
        """Closes dialogs, menus, About and the timed-run window until the main window is alone."""
        for _ in range(12):
            self.sync("heading for the main window alone")
            if not self.close_one():
                return "Window1" in self.shown()
            time.sleep(0.1)
        self.skip("the main window is not alone")
        return False

    # -------------------------------------------------- the session itself

    def still_running(self, step):
        """Fails when the program died; starts it again after File > Exit."""
        status = self.prog.proc.poll()
        if status is None:
            return
        self.prog.proc.wait()
        time.sleep(0.2)  # the rest of its output
        self.check_output(self.prog)
        if status != 0:
            raise Failure(f"the program ended with status {status}")
        self.restarts += 1
        log(f"step {step}: the program quit (File > Exit was hit); starting it again")
        self.prog = Program([self.program, self.listed], self.x.env())
        self.prog.wait_line(r"window Window1 (\d+) shown", "main window shown after the restart")

    def check_output(self, prog):
        m = SANITIZER.search(prog.output())
        if m:
            raise Failure(f"a sanitizer report in the program's output: {m.group(0)!r} (see program-output*.txt)")

    def pull_device(self, step):
        """Once, while connected: the device vanishes; a new one appears under the same name."""
        if self.dialogs() or self.prog.caption("Window1", "ConnectButton") != "Disconnect":
            return False
        if not self.sync("before pulling the device away"):
            return False
        time.sleep(0.15)  # the caption report lags a little
        if self.dialogs() or self.prog.caption("Window1", "ConnectButton") != "Disconnect":
            return False
        # The name stays listed but leads nowhere: not to the old path, which
        # another pty on this machine may take over meanwhile.
        self.listed = os.path.join(self.x.artifacts, "no-such-device")
        self.prog.command(f"device {self.listed}")
        self.prog.wait_line(rf"device {re.escape(self.listed)}", "the program takes the vanished device's path")
        self.prog.skip_seen()
        self.dev.vanish()
        log(f"step {step}: the device vanished")
        self.prog.wait_line(re.escape(f"message {READ_ERROR}"), "the message when the connected device vanished")
        log(f"step {step}: the program tells: {READ_ERROR}")
        self.vanished = True
        self.close_message_after_unplug()
        # For a while there is no device at all: connecting fails meanwhile.
        self.renew_at = step + self.rng.randrange(20, 120)
        return True

    def close_message_after_unplug(self):
        """The operator closes the message; the Connect button must then read "Connect"."""
        deadline = time.monotonic() + WAIT
        while not self.dialogs():
            if time.monotonic() > deadline:
                raise Failure("unplug: the message was told but its window never shown")
            time.sleep(0.02)
        xid = self.dialogs()[0][0]
        while self.dialogs():
            if time.monotonic() > deadline:
                raise Failure("unplug: the message does not close by Return")
            if self.x.viewable(xid):
                self.xi.focus(xid)
                self.xi.key("Return")
            time.sleep(0.2)
        closed = time.monotonic()
        st = self.prog.state("the message closed")
        while st["connect"] != "Connect" and time.monotonic() < closed + 2.0:
            time.sleep(0.02)
            st = self.prog.state("the message closed")
        self.verdict("unplug", st["connect"] == "Connect",
                     f"the device vanished and its message was closed: the Connect button reads {st['connect']!r} "
                     f"2 s later, expected 'Connect'")

    def reconnect(self, step):
        """The device is back: one "a" in the main window connects and greets."""
        self.new_device(step)
        if self.connect_and_greet("reconnect", "a") is None:
            raise Failure(f"reconnect: could not get the main window alone with the port closed to press 'a' "
                          f"(skipped: {self.skipped})")

    def new_device(self, step):
        self.renew_at = None
        self.dev.renew()
        self.listed = self.dev.path
        self.prog.command(f"device {self.dev.path}")
        self.prog.wait_line(rf"device {re.escape(self.dev.path)}", "the program takes the new device")
        log(f"step {step}: a new device at {self.dev.path}")

    def close_one(self):
        """One step towards the main window alone: a dialog, a menu, About or the
        timed-run window goes. False when only the main window is left."""
        shown = {c: xid for xid, c in self.windows()}
        dialogs = self.dialogs()
        if dialogs:
            self.xi.focus(dialogs[0][0])
            self.xi.key("Return")
        elif self.prog.open_menus():
            self.xi.key("Escape")
        elif "About_Win" in shown:
            self.press(shown["About_Win"], "About_Win", "Exit_Btn")
        elif "Window2" in shown:
            self.press(shown["Window2"], "Window2", "EXIT_BTN")
        else:
            return False
        return True

    def head_for_connection(self):
        """Late in a session that never got connected: go there on purpose."""
        if not self.close_one():
            self.press(self.prog.windows["Window1"], "Window1", "ConnectButton")
        time.sleep(0.1)

    def press(self, xid, cls, name):
        rect = self.prog.controls.get((cls, name))
        g = self.place(xid)
        if rect and g:
            self.xi.focus(xid)
            self.xi.click(g[0] + rect[0] + rect[2] // 2, g[1] + rect[1] + rect[3] // 2)

    def run(self):
        actions = [a for a, _ in self.ACTIONS]
        weights = [w for _, w in self.ACTIONS]
        self.prog.wait_line(r"window Window1 (\d+) shown", "main window shown")
        for step in range(self.steps):
            self.step = step
            self.still_running(step)
            if step % SYNC_EVERY == 0 and not self.sync(f"step {step}"):
                continue  # it ended: the next step tells how
            if "File" in self.prog.open_menus():
                self.xi.key("Escape")  # File > Exit would end the session's program
                continue
            if not self.vanished and step >= self.steps * 0.4 and self.pull_device(step):
                continue
            if self.renew_at is not None and step >= self.renew_at:
                self.reconnect(step)
                continue
            if step % CHECK_EVERY == CHECK_EVERY // 2 or step == self.check_again_at:
                self.trail.append((time.monotonic(), step, "regular stop check"))
                self.check_again_at = None
                self.regular_check()
                continue
            if not self.vanished and step >= self.steps * 0.7:
                self.head_for_connection()
                continue
            action = self.rng.choices(actions, weights)[0]
            self.counts[action.__name__] = self.counts.get(action.__name__, 0) + 1
            self.trail.append((time.monotonic(), step, f"{action.__name__} {action(self) or ''}"))
            time.sleep(PACE)
        self.still_running(self.steps)
        if self.renew_at is not None:
            self.reconnect(self.steps)
        if not self.vanished:
            raise Failure("the device never vanished during the session: the session was too short")
        stops = sum(n for check, n in self.checked.items() if check.startswith("stop"))
        if stops < self.steps // 125:
            raise Failure(f"only {stops} stop checks were made in {self.steps} steps (skipped: {self.skipped}): "
                          f"the model lost sight of the stop")

    def quit(self):
        """Closes what is open and quits by File > Exit; the program must end cleanly."""
        deadline = time.monotonic() + 4 * WAIT
        while self.prog.proc.poll() is None:
            if time.monotonic() > deadline:
                raise Failure("the program did not quit by File > Exit at the end")
            if not self.sync("closing up"):
                break  # it quit meanwhile: the status tells how
            if "File" in self.prog.open_menus():
                self.xi.key("x")
            elif not self.close_one():
                self.xi.focus(self.prog.windows["Window1"])
                self.xi.key("alt+f")
            time.sleep(0.3)
        status = self.prog.proc.wait()
        time.sleep(0.2)
        for prog in Program.started:
            self.check_output(prog)
        if status != 0:
            raise Failure(f"the program quit with status {status}")


def random_session(x, prog, dev):
    seed = int(os.environ.get("KELMORA_SESSION_SEED") or random.SystemRandom().randrange(1, 2 ** 31))
    steps = int(os.environ.get("KELMORA_SESSION_STEPS") or STEPS)
    replay = f"KELMORA_SESSION_SEED={seed} KELMORA_SESSION_STEPS={steps}"
    log(f"random session: {replay}")
    session = Session(x, prog, dev, seed, steps)
    started = time.monotonic()
    try:
        session.run()
        session.quit()
        dev.stop()
        check_command_lines(dev.all_bytes())
    except Failure as e:
        raise Failure(f"{e} [at step {session.step} of {steps}; replay: {replay}]") from None
    finally:
        dev.running = False
        with open(os.path.join(x.artifacts, "session-steps.txt"), "w") as f:
            f.write(f"# {replay}\n")
            for t, step, action in session.trail:
                f.write(f"{t - started:8.3f} {step:6d} {action}\n")
    lines = dev.all_bytes().count(b">")
    log(f"{steps} steps in {time.monotonic() - started:.1f} s, {session.restarts} restarts, "
        f"{lines} command lines at the device; actions {sorted(session.counts.items())}")
    log(f"checks made {sorted(session.checked.items())}; failed leniently {sorted(session.excused.items())}; "
        f"not made {sorted(session.skipped.items())}; "
        f"barrier keys lost {sum(p.barriers_missed for p in Program.started)}")
    log(f"random session passed: {replay}")


if __name__ == "__main__":
    sys.exit(main(random_session, __doc__, device_class=LiveDevice))
