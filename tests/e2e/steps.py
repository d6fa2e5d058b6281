"""The operator's means shared by the scenarios that check the emergency
stop step by step under a real X server (stop_keys.py, keyboard.py,
messages.py, hung_clipboard.py).

The model of the stop they share: while the port is open, a stop key
(Space, d or D) that reaches a window outside a text area brings exactly one
stop line to the device within STOP_BOUND seconds, and nothing after it:
"<0,0,0,0,0>\\n" from the main window, "<0,0,0,0,0>" from the timed-run
window. A scenario is a list of steps; every step runs, whatever the ones
before it did; a failed step puts the program back in a known state, and the
scenario fails at the end with the list of the steps that failed.
"""

import re
import time

from xharness import MOTION_ZERO, MOTION_ZERO_LF, STOP, STOP_LF, Failure, XInput, expect_clean_exit, log

# From the key to the stop line at the device; this machine stalls up to
# ~130 ms at random, so the bound leaves room for that.
STOP_BOUND = 0.5
# How long the device must then stay quiet: a second line would be there.
QUIET = 0.3
# What the menu, focus and key-handling of the toolkit are given to settle
# between two events of the operator (the main window's focus timer is 250 ms).
SETTLE = 0.35
# A neutral spot of the main window, in its own coordinates: no control there.
EMPTY_SPOT = (700, 45)
# The line the timed-run window's log gains with each stop.
LOG_STOP_LINE = re.compile(r"Stop: <0,0,0,0,0> \[\d{1,2}:\d{1,2}:\d{1,2}\] \d{1,2}\n")


class Steps:
    def __init__(self, x, prog, dev):
        self.x, self.prog, self.dev = x, prog, dev
        self.xi = XInput(x.display)
        self.failed = []
        self.w1 = None

    # ------------------------------------------------------------- means

    def key(self, combo):
        self.xi.key(combo)
        log(f"key {combo}")

    def settle(self, seconds=SETTLE):
        time.sleep(seconds)

    def click_in(self, xid, point, what, number=1):
        g = self.xi.geometry(xid)
        if not g:
            raise Failure(f"{what}: window {xid} is gone")
        self.xi.click(g[0] + point[0], g[1] + point[1], number=number)
        log(f"clicked {what}" + (f" (button {number})" if number != 1 else ""))

    def click_rect(self, xid, rect, what, number=1):
        x, y, w, h = rect
        self.click_in(xid, (x + w // 2, y + h // 2), what, number)

    def click_control(self, cls, name, xid, number=1):
        self.click_rect(xid, self.prog.controls[(cls, name)], f"{cls}.{name}", number)

    def screen_to_window(self, xid, rect):
        g = self.xi.geometry(xid)
        return (rect[0] - g[0], rect[1] - g[1], rect[2], rect[3])

    def open_menu_by_click(self, title):
        self.prog.skip_seen()
        self.click_rect(self.w1, self.prog.menubar[("Window1", title)], f"the {title} menu")
        self.prog.wait_line(rf"menu {title} shown", f"the {title} menu opens")
        self.settle(0.15)

    def drain(self, seconds=0.2):
        """Whatever reaches the device now, taken away."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            self.dev._pull(deadline - time.monotonic())
        got, self.dev.pending = self.dev.pending, b""
        return got

    def one_stop(self, combo, what, line=STOP_LF, press=None):
        """Presses the key (or calls press()): exactly one stop line at the device, within the bound."""
        pressed = time.monotonic()
        if press:
            press()
        else:
            self.key(combo)
        arrived = self.dev.expect(line, what, timeout=STOP_BOUND)
        log(f"{what}: the stop line came {1000 * (arrived - pressed):.0f} ms after the key")
        self.dev.quiet(QUIET, f"{what}: one stop line")

    def stop_after(self, press, line=STOP_LF):
        """press() (a key, a click), then what reaches the device: (the bytes
        within STOP_BOUND and QUIET after the stop line, ms from press() to
        the stop line or None). Exactly one stop line is `(line, ms)`."""
        self.drain(0)
        pressed = time.monotonic()
        press()
        arrived = None
        while time.monotonic() < pressed + STOP_BOUND and arrived is None:
            self.dev._pull(0.01)
            if self.dev.pending.startswith(line):
                arrived = time.monotonic()
        self.dev._pull(0)
        quiet_until = (arrived or time.monotonic()) + QUIET
        while time.monotonic() < quiet_until:
            self.dev._pull(quiet_until - time.monotonic())
        got, self.dev.pending = self.dev.pending, b""
        return got, (None if arrived is None else round(1000 * (arrived - pressed)))

    def no_stop(self, combo, what, seconds=STOP_BOUND + QUIET):
        self.key(combo)
        self.dev.quiet(seconds, what)

    def focus_is(self, want, what):
        """The program's focused control (<class>/<name>) is `want`, once every event sent has arrived."""
        st = self.prog.state_after(self.xi, what)
        if st["focus"] != want:
            raise Failure(f"{what}: the keyboard is on {st['focus']}, not on {want}")
        return st

    def keyboard_off_the_menu_bar(self, what):
        """The menu bar holds the keyboard no more (the program reports each move of the focus)."""
        with self.prog.cond:
            moves = [line for line in self.prog.lines if line and line.startswith("focus ")]
        if moves and moves[-1] == "focus Window1 QMenuBar":
            raise Failure(f"{what}: the menu bar still holds the keyboard")

    def connect(self):
        """The main window connects ("a"); the greeting stop line comes a second later."""
        self.x.focus(self.w1)
        self.settle()
        self.key("a")
        self.dev.expect(STOP_LF, "greeting after connecting")
        self.prog.wait_line(r"caption Window1 ConnectButton Disconnect", "connected")
        self.settle()

    def running(self):
        """The main window running, the keyboard on its Clear button (neither a text area nor a menu)."""
        self.x.focus(self.w1)
        self.click_control("Window1", "Button1", self.w1)
        self.settle(0.15)
        self.key("s")
        self.dev.expect(MOTION_ZERO_LF, "s starts the device")
        self.settle()  # the focus timer has moved the focus to Clear by now
        self.prog.skip_seen()

    def recover(self):
        """After a failed step: menus closed, the menu bar left, the device's bytes taken away."""
        for _ in range(3):
            self.key("Escape")
            time.sleep(0.1)
        self.settle()
        got = self.drain(0.3)
        if got:
            log(f"taken away after the failure: {got!r}")
        self.prog.skip_seen()

    def step(self, name, body):
        log(f"--- {name}")
        try:
            body()
            log(f"PASS {name}")
        except Failure as e:
            log(f"FAIL {name}: {e}")
            self.failed.append(f"{name}: {e}")
            self.x.screenshot_screen(f"failed-{len(self.failed)}.png")
            self.recover()

    def verdict(self):
        if self.failed:
            raise Failure(f"{len(self.failed)} step(s) failed:\n  " + "\n  ".join(self.failed))

    def quit_by_file_exit(self):
        """File > Exit quits; the program ends cleanly."""
        self.x.focus(self.w1)
        self.settle()
        self.prog.skip_seen()
        self.key("alt+f")
        self.prog.wait_line(r"menu File shown", "File menu open")
        self.key("x")
        expect_clean_exit(self.prog, "File > Exit")

    # ------------------------------------------------ the timed-run window

    def timed_run_window(self, tens_of_seconds=3, stop=True):
        """The Timer button, then a run of tens_of_seconds × 10 s started in
        the timed-run window (and stopped by its STOP button when `stop`);
        the window's X id."""
        self.x.focus(self.w1)
        self.prog.skip_seen()
        self.click_control("Window1", "Button2", self.w1)
        self.dev.expect(STOP_LF, "the Timer button's stop line")
        w2 = self.prog.wait_line(r"window Window2 (\d+) shown", "the timed-run window shows").group(1)
        self.x.wait_viewable(w2, True, "the timed-run window")
        self.x.focus(w2)
        self.settle(0.15)
        for n in range(1, tens_of_seconds + 1):
            self.click_control("Window2", "SECBTN1UP", w2)
            self.prog.wait_line(rf"text Window2 SEC1FLD {n}", f"the seconds' tens show {n}")
        self.click_control("Window2", "START_BTN", w2)
        started = self.dev.expect(MOTION_ZERO, "the timed-run START")
        self.settle(0.15)
        self.prog.skip_seen()
        if stop:
            self.click_control("Window2", "STOP_BTN", w2)
            self.dev.expect(STOP, "the timed-run STOP button")
            self.dev.quiet(QUIET, "one stop line for the STOP button")
            self.settle(0.15)
        self.run_started = started
        return w2

    def back_to_main(self, w2):
        self.prog.skip_seen()
        self.click_control("Window2", "EXIT_BTN", w2)
        self.prog.wait_line(r"window Window1 \d+ shown", "the main window is back")
        self.x.wait_viewable(w2, False, "the timed-run window closed by Exit")
        self.settle()
        self.drain()

    # ------------------------------------------------------ the About window

    def open_about(self):
        self.x.focus(self.w1)
        self.open_menu_by_click("Help")
        self.prog.wait_line(r"item Help About.*", "the Help menu lists About")
        item = next(rect for (menu, text), rect in self.prog.items.items() if menu == "Help"
                    and text.startswith("About"))
        self.click_rect(self.w1, self.screen_to_window(self.w1, item), "Help > About")
        about = self.prog.wait_line(r"window About_Win (\d+) shown", "the About window shows").group(1)
        self.x.wait_viewable(about, True, "the About window")
        self.x.focus(about)
        self.settle()
        return about
