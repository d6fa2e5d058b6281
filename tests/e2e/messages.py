#!/usr/bin/env python3
"""The program's message boxes under a real X server: a window that closes
as a message box opens, and the keys of a message box after a stop from an
open menu.

    messages.py PROGRAM ARTIFACT_DIR

A window closing at the moment a message box opens: the About window (by
Alt+X, the access key of its Exit button, by a click on Exit, or by its
close box) or the timed-run window (by its Exit button or its close box)
closes, and within a few milliseconds, before or after, the connected device
vanishes: the program tells "An error occured while reading data from the
device." in a message box. Or the About window closes just before Connect is
pressed for a device that is gone: "The selected serial device could not be
opened.". Each time the program must live, the message box must be shown
and close by Return, the Connect button must then read "Connect", and once a
device is back and connected, Space in the main window must bring exactly
one stop line.

A stop key taken from an open menu swallows its own release, and only that
one: after Space with the Edit menu open, a message box opens (the device
vanishes) and Space on its OK button must close it.

Each case runs, whatever the ones before did; a program that died is
started again for the next. Exit status 0 means every case passed.
"""

import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from steps import Steps  # noqa: E402
from xharness import STOP_LF, WAIT, Device, Failure, Program, close_window, log, main  # noqa: E402

READ_ERROR = "An error occured while reading data from the device."
OPEN_ERROR = "The selected serial device could not be opened."
# The close and the device's end, this far apart in either order: the close
# by a button's access key is carried out a moment after the key, so that
# the message may open first.
CLOSE_FIRST_GAP = 0.02
VANISH_FIRST_GAP = 0.005
# (window, how it closes, which comes first)
DEVICE_LOST_CASES = [
    ("About_Win", "alt+x", "close"),
    ("About_Win", "alt+x", "vanish"),
    ("About_Win", "Exit", "close"),
    ("About_Win", "close box", "close"),
    ("About_Win", "close box", "vanish"),
    ("Window2", "Exit", "close"),
    ("Window2", "Exit", "vanish"),
    ("Window2", "close box", "close"),
    ("Window2", "close box", "vanish"),
]
OPEN_FAILURE_CASES = ["alt+x", "close box"]


class Messages(Steps):
    def __init__(self, x, prog, dev):
        super().__init__(x, prog, dev)
        self.program = prog.proc.args[0]
        self.nowhere = os.path.join(x.artifacts, "no-such-device")
        self.connected = False

    # ------------------------------------------------------------ means

    def alive(self, what, timeout=WAIT):
        """The program answers a ping; if it ended, the failure tells how, with its last words."""
        try:
            self.prog.ping(what, timeout)
        except Failure as e:
            if self.prog.proc.poll() is None:
                raise
            time.sleep(0.2)  # the rest of its output
            tail = [line for line in self.prog.output().splitlines()[-40:]
                    if re.search(r"free\(\)|Sanitizer|invalid|double|corrupt|abort|SUMMARY", line)]
            raise Failure(f"{e}" + (f": {' | '.join(tail[:3])}" if tail else "")) from None

    def start_program(self):
        """A fresh program with a fresh device, once the one before has ended."""
        self.dev = Device()
        self.prog = Program([self.program, self.dev.path], self.x.env())
        self.w1 = self.prog.wait_line(r"window Window1 (\d+) shown", "main window shown").group(1)
        self.prog.wait_line(r"devices 1 0 ttyE2E0", "the device list poll shows ttyE2E0")
        self.connected = False
        log(f"program started again, device at {self.dev.path}")

    def new_device(self):
        """A fresh device where the program looks for it."""
        self.dev = Device()
        self.prog.command(f"device {self.dev.path}")
        self.prog.wait_line(rf"device {re.escape(self.dev.path)}", "the program takes the new device")

    def device_leads_nowhere(self):
        """The device's name stays listed but leads nowhere, not to a path another pty may take over."""
        self.prog.command(f"device {self.nowhere}")
        self.prog.wait_line(rf"device {re.escape(self.nowhere)}", "the program takes a path that leads nowhere")

    def vanish(self):
        self.dev.close()
        self.connected = False
        log("the device vanished")

    def ready(self):
        """The program alive (started again if it died), the main window alone and connected."""
        if self.prog.proc.poll() is not None:
            self.start_program()
        self.main_window_alone()
        if not self.connected:
            if self.prog.state("before connecting")["connect"] == "Disconnect":
                # A port a failed case left open.
                self.click_control("Window1", "ConnectButton", self.w1)
                self.prog.wait_line(r"caption Window1 ConnectButton Connect", "disconnected")
            self.new_device()
            self.connect()
            self.connected = True
        self.drain()
        self.prog.skip_seen()

    def main_window_alone(self):
        """Message boxes, About and the timed-run window closed."""
        for _ in range(10):
            windows = self.prog.shown_windows()
            shown = {c: xid for xid, c in windows.items()}
            dialog = next((xid for xid, c in windows.items() if c not in ("Window1", "Window2", "About_Win")), None)
            if dialog:
                self.xi.focus(dialog)
                self.xi.key("Return")
            elif "About_Win" in shown:
                self.click_control("About_Win", "Exit_Btn", shown["About_Win"])
            elif "Window2" in shown:
                self.click_control("Window2", "EXIT_BTN", shown["Window2"])
            else:
                self.x.focus(self.w1)
                self.settle(0.15)
                return
            self.settle(0.3)
        raise Failure(f"the main window is not alone: {self.prog.shown_windows()}")

    def message_closes(self, text, key, what):
        """The message box tells `text`, is shown, and `key` on it closes it; the program lives."""
        self.prog.wait_line(re.escape(f"message {text}"), f"{what}: the message")
        box = self.prog.wait_line(r"window QMessageBox (\d+) shown", f"{what}: the message box").group(1)
        self.alive(f"{what}: with the message shown")
        self.x.wait_viewable(box, True, f"{what}: the message box")
        self.xi.focus(box)
        self.settle(0.15)
        self.prog.skip_seen()
        self.key(key)
        try:
            self.prog.wait_line(rf"window \S+ {box} hidden", f"{what}: {key} on the message box", timeout=1.5)
        except Failure:
            self.alive(f"{what}: after {key} on the message box")
            raise Failure(f"{what}: {key} on the message box (its OK button has the keyboard) did not close it "
                          f"within 1.5 s") from None
        self.alive(f"{what}: after the message box closed")
        log(f"{what}: the message box closed by {key}")

    def disconnected(self, what):
        st = self.prog.state(what)
        if st["connect"] != "Connect":
            raise Failure(f"{what}: the Connect button reads {st['connect']!r}, expected 'Connect'")
        self.connected = False

    def stop_works(self, what):
        """Once a device is back and connected, Space in the main window brings one stop line."""
        self.ready()
        self.click_control("Window1", "Button1", self.w1)
        self.settle()
        self.one_stop("space", f"{what}: Space in the main window, connected again")

    # ------------------------------------------------------------ cases

    def open_window(self, cls):
        """The window of the class in front (the timed-run window after the Timer button, with no run)."""
        if cls == "About_Win":
            return self.open_about()
        self.click_control("Window1", "Button2", self.w1)
        self.dev.expect(STOP_LF, "the Timer button's stop line")
        w2 = self.prog.wait_line(r"window Window2 (\d+) shown", "the timed-run window shows").group(1)
        self.x.wait_viewable(w2, True, "the timed-run window")
        self.x.focus(w2)
        self.settle()
        return w2

    def device_lost_as_window_closes(self, cls, how, first):
        what = f"{cls} by {how}, {'then' if first == 'close' else 'after'} the device vanishes"
        self.ready()
        xid = self.open_window(cls)
        self.device_leads_nowhere()
        self.prog.skip_seen()
        if first == "close":
            close_window(self.xi, self.prog, cls, xid, how)
            time.sleep(CLOSE_FIRST_GAP)
            self.vanish()
        else:
            self.vanish()
            time.sleep(VANISH_FIRST_GAP)
            close_window(self.xi, self.prog, cls, xid, how)
        self.message_closes(READ_ERROR, "Return", what)
        self.disconnected(what)
        self.stop_works(what)

    def open_failure_as_about_closes(self, how):
        what = f"About by {how}, then Connect for a device that is gone"
        self.ready()
        self.key("a")  # disconnects: the port closes
        self.prog.wait_line(r"caption Window1 ConnectButton Connect", "disconnected by 'a'")
        self.vanish()
        self.device_leads_nowhere()
        about = self.open_about()
        self.prog.skip_seen()
        # The keyboard stays with the About window; the mouse presses Connect in the main window.
        x, y, w, h = self.prog.controls[("Window1", "ConnectButton")]
        g = self.xi.geometry(self.w1)
        close_window(self.xi, self.prog, "About_Win", about, how)
        time.sleep(CLOSE_FIRST_GAP)
        self.xi.click(g[0] + x + w // 2, g[1] + y + h // 2)
        self.message_closes(OPEN_ERROR, "Return", what)
        self.disconnected(what)
        self.stop_works(what)

    def space_on_message_after_stop_in_menu(self):
        """After Space with the Edit menu open, Space on a message box's OK closes the box."""
        what = "Space on the message box's OK after a stop from the Edit menu"
        self.ready()
        self.running()
        self.open_menu_by_click("Edit")
        self.one_stop("space", "Space with the Edit menu open")
        self.prog.wait_line(r"menu Edit hidden", "the stop closes the Edit menu", timeout=2)
        self.settle()
        self.device_leads_nowhere()
        self.prog.skip_seen()
        self.vanish()
        self.message_closes(READ_ERROR, "space", what)
        self.disconnected(what)
        self.stop_works(what)

    # --------------------------------------------------------- the road

    def run(self):
        self.w1 = self.prog.wait_line(r"window Window1 (\d+) shown", "main window shown").group(1)
        self.prog.wait_line(r"devices 1 0 ttyE2E0", "the device list poll shows ttyE2E0")
        for cls, how, first in DEVICE_LOST_CASES:
            self.step(f"{cls} closed by {how}, {first} first, as the device vanishes",
                      lambda c=cls, h=how, f=first: self.device_lost_as_window_closes(c, h, f))
        for how in OPEN_FAILURE_CASES:
            self.step(f"About closed by {how} as Connect finds no device",
                      lambda h=how: self.open_failure_as_about_closes(h))
        self.step("Space on a message box after a stop from an open menu", self.space_on_message_after_stop_in_menu)
        if self.prog.proc.poll() is not None:
            self.start_program()
        self.main_window_alone()
        self.quit_by_file_exit()
        self.verdict()


def messages(x, prog, dev):
    Messages(x, prog, dev).run()


if __name__ == "__main__":
    sys.exit(main(messages, __doc__))
