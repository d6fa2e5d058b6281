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
screenshots and must show exactly their colours. Exit status 0 means every
check passed; Xvfb and the program are ended on every way out.
"""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xharness import (MOTION_ZERO, MOTION_ZERO_LF, STOP, STOP_LF, TITLE, WAIT,  # noqa: E402
                      Failure, log, main)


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


if __name__ == "__main__":
    sys.exit(main(main_road, __doc__))
