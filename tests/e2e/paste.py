#!/usr/bin/env python3
"""Pastes from empty selections into both logs under a real X server.

    paste.py PROGRAM ARTIFACT_DIR

With nothing on the clipboard and nothing selected anywhere (a fresh Xvfb
has no owner of either selection; checked), the operator middle-clicks into
the main window's reply log, presses Ctrl+V there and picks Edit > Paste;
then, in the timed-run window, middle-clicks and presses Ctrl+V in the run
log while a 3 s timed run counts down, and once more after it. The program
must live through all of it (it answers a ping after each paste) and the
timed run must still stop the device on time: the stop line reaches the
far end of the pty about 4 s after the start. Every byte at the device is
checked. Exit status 0 means every check passed.
"""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xharness import MOTION_ZERO, STOP, STOP_LF, Failure, XInput, log, main  # noqa: E402

RUN_SECONDS = 3


def expect_empty_selections(xi, what):
    for name in ("PRIMARY", "CLIPBOARD"):
        owner = xi.selection_owner(name)
        if owner:
            raise Failure(f"{what}: the {name} selection has an owner (window {owner}): the paste would not be empty")


def paste_everywhere(x, prog, window_class, xid, what):
    """Middle click, then Ctrl+V, into the log of the window; the program must live."""
    log_rect = prog.controls[(window_class, "TextArea1")]
    x.middle_click(xid, log_rect, f"{what} (middle button)")
    prog.ping(f"alive after a middle click into {what}")
    x.click(xid, log_rect, what)
    x.key("ctrl+v")
    prog.ping(f"alive after Ctrl+V in {what}")


def paste_road(x, prog, dev):
    xi = XInput(x.display)
    w1 = prog.wait_line(r"window Window1 (\d+) shown", "main window shown").group(1)
    prog.wait_line(r"devices 1 0 ttyE2E0", "the device list poll shows ttyE2E0")
    expect_empty_selections(xi, "at the start")

    x.focus(w1)
    x.xdotool("mousemove", "--window", w1, "600", "500")
    x.key("a")
    dev.expect(STOP_LF, "greeting after connecting")

    # --- the main window's reply log: middle click, Ctrl+V, Edit > Paste
    paste_everywhere(x, prog, "Window1", w1, "the reply log")
    prog.skip_seen()
    x.click(w1, prog.menubar[("Window1", "Edit")], "Edit")
    prog.wait_line(r"menu Edit shown", "Edit menu open")
    prog.wait_line(r"item Edit Paste .*", "Edit menu lists Paste")
    px, py, pw, ph = prog.items[("Edit", "Paste")]
    x.click_at(px + pw // 2, py + ph // 2, "Edit > Paste")
    x.key("Escape")  # the item is disabled with nothing to paste: the menu stays open
    prog.ping("alive after Edit > Paste in the reply log")
    expect_empty_selections(xi, "after pasting into the reply log")
    dev.quiet(0.3, "pasting sends nothing")

    # --- the timed-run window, a run of RUN_SECONDS
    x.click(w1, prog.controls[("Window1", "Button2")], "Timer")
    dev.expect(STOP_LF, "stop line on switching to the timed run")
    w2 = prog.wait_line(r"window Window2 (\d+) shown", "timed-run window shown").group(1)
    x.wait_viewable(w2, True, "timed-run window")
    for digit in range(1, RUN_SECONDS + 1):
        x.click(w2, prog.controls[("Window2", "SECBTN2UP")], "seconds +")
        prog.wait_line(rf"text Window2 SEC2FLD {digit}", f"the seconds' units show {digit}")
    x.click(w2, prog.controls[("Window2", "START_BTN")], "timed-run START")
    started = dev.expect(MOTION_ZERO, "timed-run start")
    paste_everywhere(x, prog, "Window2", w2, "the run log during the run")
    if time.monotonic() - started > RUN_SECONDS:
        raise Failure("the pastes took longer than the run: they did not happen during it")
    stopped = dev.expect(STOP, f"timed-run stop after {RUN_SECONDS} s", timeout=RUN_SECONDS + 15)
    took = stopped - started
    log(f"timed run of {RUN_SECONDS} s stopped {took:.3f} s after its start")
    if not RUN_SECONDS + 0.5 <= took <= RUN_SECONDS + 3.5:
        raise Failure(f"the {RUN_SECONDS} s run stopped {took:.2f} s after its start, "
                      f"expected about {RUN_SECONDS + 1} s")
    dev.quiet(1.3, "one stop per timed run")
    paste_everywhere(x, prog, "Window2", w2, "the run log after the run")
    expect_empty_selections(xi, "after pasting into the run log")

    # --- back, and quit by File > Exit
    x.click(w2, prog.controls[("Window2", "EXIT_BTN")], "timed-run Exit")
    prog.wait_line(r"window Window1 \d+ shown", "main window back")
    x.focus(w1)
    prog.skip_seen()
    x.key("alt+f")
    prog.wait_line(r"menu File shown", "File menu open")
    x.key("x")
    status = prog.proc.wait(timeout=15)
    if status != 0:
        raise Failure(f"the program quit with status {status}")
    dev.quiet(0.2, "after quitting")
    want = STOP_LF + STOP_LF + MOTION_ZERO + STOP
    if dev.all_bytes() != want:
        raise Failure(f"bytes at the device {dev.all_bytes()!r}, expected {want!r}")


if __name__ == "__main__":
    sys.exit(main(paste_road, __doc__))
