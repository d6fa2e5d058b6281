#!/usr/bin/env python3
"""Pastes into both logs under a real X server: from empty selections, and
real text offered by another X program.

    paste.py PROGRAM ARTIFACT_DIR

With nothing on the clipboard and nothing selected anywhere (a fresh Xvfb
has no owner of either selection; checked), the operator middle-clicks into
the main window's reply log, presses Ctrl+V there and picks Edit > Paste
(offered, as in any writable text control, it must leave the log empty).
Then another X program (the test's own, see xharness.SelectionOwner) offers
a line of text with letters beyond ASCII on the clipboard, and Edit > Paste
with the keyboard in the reply log must put exactly that text into the log.
It offers 300 lines next: pasted at the top of the reply log by Ctrl+V,
Edit > Paste and the context menu's Paste, each leaves the cursor at the end
of the paste within the rows in view. In the
timed-run window the operator middle-clicks and presses Ctrl+V in the run
log while a 3 s timed run counts down, and once more after it. The program
must live through all of it (it answers a ping after each paste) and the
timed run must still stop the device on time: the countdown ticks once a
second from START and the stop line leaves on the tick after the count
reached zero, 4 s after START; it must reach the far end of the pty within
250 ms of that. Every byte at the device is checked. Exit status 0 means
every check passed.
"""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xharness import MOTION_ZERO, STOP, STOP_LF, WAIT, Failure, SelectionOwner, XInput, log, main  # noqa: E402

RUN_SECONDS = 3
STOP_WITHIN = 0.25  # of the countdown's own due time, either way
PASTED = "Pasted from another program: Grüße, 5 µm ± 1 ✓\nsecond line"
# Many more lines than the reply log shows.
MANY_LINES = "".join(f"pasted line {n} of 300\n" for n in range(300))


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


def edit_paste(x, prog, xid, what):
    """Edit > Paste in the main window; whether the item was offered (choosing
    it closed the menu; a disabled item leaves it open, and Escape closes it)."""
    prog.skip_seen()
    x.click(xid, prog.menubar[("Window1", "Edit")], "Edit")
    prog.wait_line(r"menu Edit shown", f"Edit menu open {what}")
    prog.wait_line(r"item Edit Paste .*", f"Edit menu lists Paste {what}")
    px, py, pw, ph = prog.items[("Edit", "Paste")]
    x.click_at(px + pw // 2, py + ph // 2, f"Edit > Paste {what}")
    try:
        prog.wait_line(r"menu Edit hidden", f"Edit > Paste {what}", timeout=1.5)
        offered = True
    except Failure:
        x.key("Escape")
        prog.wait_line(r"menu Edit hidden", f"Escape closing the Edit menu {what}")
        offered = False
    log(f"Edit > Paste {what}: {'offered' if offered else 'not offered (disabled)'}")
    prog.ping(f"alive after Edit > Paste {what}")
    return offered


def view_follows_paste(x, xi, prog, w1):
    """A paste of many lines at the top of the reply log, by Ctrl+V, Edit >
    Paste and the context menu's Paste: the view must be on the cursor, at
    the end of the paste, as it is after typing. The problems found."""
    problems = []
    log_rect = prog.controls[("Window1", "TextArea1")]
    owner = SelectionOwner(x.display, "CLIPBOARD", MANY_LINES)
    try:
        # Once: a second click there soon after would be a double click,
        # which selects a word. The keyboard stays in the log through the
        # menus.
        x.click(w1, log_rect, "the reply log")
        for path in ("Ctrl+V", "Edit > Paste", "the context menu's Paste"):
            xi.key("ctrl+Home")  # the cursor, and the view, at the top
            prog.state_after(xi, "the cursor at the top of the reply log")
            length = len(prog.text_of("Window1", "TextArea1"))
            if path == "Ctrl+V":
                xi.key("ctrl+v")
            elif path == "Edit > Paste":
                edit_paste(x, prog, w1, "of many lines")
            else:
                prog.skip_seen()
                xi.click(*screen_point(xi, w1, log_rect), number=3)
                prog.wait_line(r"menu .*shown", "the reply log's context menu opens")
                time.sleep(0.15)
                px, py, pw, ph = next(r for (m, t), r in list(prog.items.items()) if m == "" and t.startswith("Paste"))
                xi.click(px + pw // 2, py + ph // 2)
            deadline = time.monotonic() + WAIT
            while True:
                view = prog.view("Window1", "TextArea1", f"the reply log after {path}")
                if view["length"] == length + len(MANY_LINES) and not view["pending"]:
                    break
                if time.monotonic() > deadline:
                    raise Failure(f"{path}: the reply log holds {view['length']} characters, expected "
                                  f"{length + len(MANY_LINES)}")
                time.sleep(0.05)
            time.sleep(0.2)  # the view's last moves
            view = prog.view("Window1", "TextArea1", f"the reply log after {path}")
            log(f"after {path} of {MANY_LINES.count(chr(10))} lines at the top: the cursor in paragraph "
                f"{view['cursor']}, paragraphs {view['first']}-{view['last']} in view")
            if not (view["first"] <= view["cursor"] <= view["last"]) or not view["inview"]:
                problems.append(f"after {path} of {MANY_LINES.count(chr(10))} lines at the top of the reply log "
                                f"the cursor is in paragraph {view['cursor']}, out of view (paragraphs "
                                f"{view['first']}-{view['last']} shown)")
    finally:
        owner.stop()
    return problems


def screen_point(xi, xid, rect):
    g = xi.geometry(xid)
    return g[0] + rect[0] + rect[2] // 2, g[1] + rect[1] + rect[3] // 2


def reply_log_holds(prog, want, what):
    deadline = time.monotonic() + WAIT
    while (got := prog.text_of("Window1", "TextArea1")) != want:
        if time.monotonic() > deadline:
            raise Failure(f"{what}: the reply log holds {got!r}, expected {want!r}")
        time.sleep(0.05)


def paste_road(x, prog, dev):
    xi = XInput(x.display)
    w1 = prog.wait_line(r"window Window1 (\d+) shown", "main window shown").group(1)
    prog.wait_line(r"devices 1 0 ttyE2E0", "the device list poll shows ttyE2E0")
    expect_empty_selections(xi, "at the start")

    x.focus(w1)
    x.xdotool("mousemove", "--window", w1, "600", "500")
    x.key("a")
    dev.expect(STOP_LF, "greeting after connecting")

    # --- the main window's reply log: middle click, Ctrl+V, Edit > Paste, with nothing to paste
    log_rect = prog.controls[("Window1", "TextArea1")]
    paste_everywhere(x, prog, "Window1", w1, "the reply log")
    # Paste is offered wherever the keyboard is in a writable text control,
    # without asking the clipboard; with nothing to paste it changes nothing.
    if not edit_paste(x, prog, w1, "with nothing to paste"):
        raise Failure("Edit > Paste is not offered with the keyboard in the reply log")
    expect_empty_selections(xi, "after pasting into the reply log")
    reply_log_holds(prog, "", "pasting nothing")

    # --- real text from another program, by Edit > Paste
    owner = SelectionOwner(x.display, "CLIPBOARD", PASTED)
    try:
        x.click(w1, log_rect, "the reply log")
        if not edit_paste(x, prog, w1, "with text on the clipboard"):
            raise Failure("Edit > Paste is not offered with text on the clipboard and the keyboard in the reply log")
        reply_log_holds(prog, PASTED, "Edit > Paste of another program's text")
    finally:
        owner.stop()
    log(f"the reply log holds the pasted text exactly; the program asked the other program for {owner.asked}")
    expect_empty_selections(xi, "after the other program has gone")
    dev.quiet(0.3, "pasting sends nothing")

    # --- many lines pasted at the top of the log: the view goes with the cursor
    problems = view_follows_paste(x, xi, prog, w1)
    expect_empty_selections(xi, "after the other program has gone")
    dev.quiet(0.3, "pasting sends nothing")

    # --- the timed-run window, a run of RUN_SECONDS
    x.click(w1, prog.controls[("Window1", "Button2")], "Timer")
    dev.expect(STOP_LF, "stop line on switching to the timed run")
    w2 = prog.wait_line(r"window Window2 (\d+) shown", "timed-run window shown").group(1)
    x.wait_viewable(w2, True, "timed-run window")
    for digit in range(1, RUN_SECONDS + 1):
        x.click(w2, prog.controls[("Window2", "SECBTN2UP")], "seconds +")
        prog.wait_line(rf"text Window2 SEC2FLD {digit}", f"the seconds' units show {digit}")
    # Straight through XTest, not by a tool's process: the start line is read
    # as it comes, so that its time is the run's start.
    gx, gy, _, _ = xi.geometry(w2)
    bx, by, bw, bh = prog.controls[("Window2", "START_BTN")]
    xi.click(gx + bx + bw // 2, gy + by + bh // 2)
    started = dev.expect(MOTION_ZERO, "timed-run start")
    paste_everywhere(x, prog, "Window2", w2, "the run log during the run")
    if time.monotonic() - started > RUN_SECONDS:
        raise Failure("the pastes took longer than the run: they did not happen during it")
    stopped = dev.expect(STOP, f"timed-run stop after {RUN_SECONDS} s", timeout=RUN_SECONDS + 15)
    # The countdown ticks once a second from START; the tick that finds
    # 00:00:00, the (RUN_SECONDS + 1)th, sends the stop.
    due = started + RUN_SECONDS + 1
    log(f"timed run of {RUN_SECONDS} s stopped {stopped - started:.3f} s after its start "
        f"({(stopped - due) * 1000:+.0f} ms from its due time)")
    if abs(stopped - due) > STOP_WITHIN:
        raise Failure(f"the {RUN_SECONDS} s run stopped {stopped - started:.3f} s after its start: "
                      f"{(stopped - due) * 1000:+.0f} ms from the countdown's due time, "
                      f"{RUN_SECONDS + 1} s after START (±{STOP_WITHIN * 1000:.0f} ms)")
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
    if problems:
        raise Failure("; ".join(problems))


if __name__ == "__main__":
    sys.exit(main(paste_road, __doc__))
