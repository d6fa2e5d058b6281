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
Should File > Exit be hit, the program is started again.

Checked: the program lives (a ping over its stdin is answered every few
dozen steps; it never dies), no sanitizer reports in its output, it quits
cleanly by File > Exit at the end, and every byte that reached the device is
one of a run of whole command lines "<a,b,c,d,e>" (with or without LF), plain
decimal values within the sliders' ranges, nothing else.

Environment: KELMORA_SESSION_SEED (default: a fresh seed, printed),
KELMORA_SESSION_STEPS (default 2500). The seed and the step count are
printed at the start and with a failure; the same pair replays the same
choices (the program's timing may still differ).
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
from xharness import WAIT, Device, Failure, Program, XInput, log, main  # noqa: E402

STEPS = 2500
SYNC_EVERY = 40      # steps between pings
PACE = 0.012         # seconds between steps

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

    # ------------------------------------------------------------ actions

    def click(self):
        xid, cls = self.target()
        p = xid and self.point_in(xid)
        if not p or self.on_file_title(xid, cls, *p):
            return
        self.xi.focus(xid)
        n = self.rng.choice((1, 1, 1, 1, 2))
        for _ in range(n):
            self.xi.click(*p)
        return f"{cls} at {p} x{n}"

    def click_control(self):
        xid, cls = self.target()
        controls = xid and self.named(cls)
        if not controls:
            return self.click()
        name, rect = self.rng.choice(controls)
        p = self.point_in(xid, rect)
        if p:
            self.xi.focus(xid)
            self.xi.click(*p)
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
        self.xi.click(*p)
        digits = "".join(self.rng.choice("0123456789999") for _ in range(self.rng.randrange(1, 7)))
        for d in digits:
            self.xi.key(d)
        return f"{cls} {name} {digits}"

    def middle_click(self):
        xid, cls = self.target()
        p = xid and self.point_in(xid)
        if p:
            self.xi.click(*p, number=2)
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

    ACTIONS = ((click, 26), (click_control, 20), (key, 26), (type_value, 5), (middle_click, 4), (wheel, 4),
               (drag, 6), (menu, 4), (reply, 6), (pause, 1))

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
        # For a while there is no device at all: connecting fails meanwhile.
        self.renew_at = step + self.rng.randrange(20, 120)
        return True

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
                self.new_device(step)
            if not self.vanished and step >= self.steps * 0.7:
                self.head_for_connection()
                continue
            action = self.rng.choices(actions, weights)[0]
            self.counts[action.__name__] = self.counts.get(action.__name__, 0) + 1
            self.trail.append((time.monotonic(), step, f"{action.__name__} {action(self) or ''}"))
            time.sleep(PACE)
        self.still_running(self.steps)
        if self.renew_at is not None:
            self.new_device(self.steps)
        if not self.vanished:
            raise Failure("the device never vanished during the session: the session was too short")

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
    log(f"random session passed: {replay}")


if __name__ == "__main__":
    sys.exit(main(random_session, __doc__, device_class=LiveDevice))
