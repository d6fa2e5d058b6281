#!/usr/bin/env python3
"""The reply log under a real X server: it follows the end, and a long paste
offered by another X program leaves the emergency stop quick.

    log.py PROGRAM ARTIFACT_DIR

After connecting, the device sends a line of 40,000 characters and then a
short line: the view follows to the end and shows the short line at the
bottom. Scrolled up by the operator (mouse wheel), the view stays where it
was while more long lines come. Then another X client (this script, through
Xlib) offers a text of PASTE_MB megabytes without a line end on the
clipboard; the operator pastes it at the end of the reply log with Ctrl+V,
moves to a run-value field and presses Space: the stop line must reach the
device within STOP_BOUND seconds, while the paste is still going in, and the
log's text afterwards must be the old text followed by the whole paste.
Before the paste, the X selection (PRIMARY, all selected by keys) and the clipboard
(after Ctrl+C) must hold the log's text exactly: CR LF as the device sent
it, no line end where a long line goes on in the next paragraph. Last, a
10 MB paste into a run-value field, which its mask refuses, and into the
read-only command preview costs no noticeable time and changes neither. Exit status 0 means every check passed.

KELMORA_E2E_PASTE_MB sets the size of the paste into the log (default 4).
"""

import ctypes
import os
import select
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xharness import (SELECTION_NOTIFY, STOP_LF, WAIT, Failure, SelectionOwner, XEvent, XInput, log, main,  # noqa: E402
                      xlib_for_selections)

PASTE_MB = float(os.environ.get("KELMORA_E2E_PASTE_MB", "4"))
# A device release of megabytes holds the stop for a few tens of ms; this
# machine stalls up to ~130 ms at random, the sanitizer build runs slower.
STOP_BOUND = 0.5
# What a paste into a field may cost at most (the X transfer of 10 MB
# included).
FIELD_PASTE_BOUND = 3.0
LONG_LINE = 40000


# ------------------------------------------------- another X client's offer

def read_selection(display, selection, timeout=WAIT):
    """The text another client offers as `selection`, as a third client
    (this script) gets it: in one piece, as UTF8_STRING."""
    x = xlib_for_selections()
    dpy = x.XOpenDisplay(display.encode())
    if not dpy:
        raise Failure(f"cannot open display {display}")
    try:
        atom = lambda name: x.XInternAtom(dpy, name.encode(), 0)  # noqa: E731
        window = x.XCreateSimpleWindow(dpy, x.XDefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0)
        into = atom("KELMORA_E2E_SELECTION")
        x.XConvertSelection(dpy, atom(selection), atom("UTF8_STRING"), into, window, 0)
        x.XFlush(dpy)
        event = XEvent()
        deadline = time.monotonic() + timeout
        while True:
            if x.XPending(dpy):
                x.XNextEvent(dpy, ctypes.byref(event))
                if event.type == SELECTION_NOTIFY:
                    break
            elif time.monotonic() > deadline:
                raise Failure(f"nobody handed over the {selection} selection within {timeout} s")
            else:
                select.select([x.XConnectionNumber(dpy)], [], [], 0.05)
        if not event.notify.property:
            raise Failure(f"the owner of {selection} refused to hand it over as text")
        kind, form, items, left = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong()
        data = ctypes.c_void_p()
        x.XGetWindowProperty(dpy, window, into, 0, 1 << 26, 1, 0, ctypes.byref(kind), ctypes.byref(form),
                             ctypes.byref(items), ctypes.byref(left), ctypes.byref(data))
        if kind.value == atom("INCR"):
            raise Failure(f"the {selection} selection came in pieces (INCR), which this test does not take")
        text = ctypes.string_at(data, items.value).decode("utf-8")
        x.XFree(data)
        return text
    finally:
        x.XCloseDisplay(dpy)


# ------------------------------------------------------------ the program's log

def log_state(prog, n, what):
    """(scroll value, scroll maximum, pending, text length, lowest paragraph in view)."""
    prog.command(f"log {n}")
    m = prog.wait_line(rf"log {n} (\d+) (\d+) ([01]) (\d+) (.*)", what)
    return int(m.group(1)), int(m.group(2)), m.group(3) == "1", int(m.group(4)), m.group(5)


class Queries:
    def __init__(self, prog):
        self.prog = prog
        self.n = 0

    def state(self, what):
        self.n += 1
        return log_state(self.prog, self.n, what)

    def settled(self, length, what, timeout=WAIT):
        """Waits until the log holds `length` characters, all of them in."""
        deadline = time.monotonic() + timeout
        while True:
            s = self.state(what)
            if not s[2] and s[3] == length:
                return s
            if time.monotonic() > deadline:
                raise Failure(f"{what}: the log holds {s[3]} characters (pending: {s[2]}), expected {length}")
            time.sleep(0.05)

    def text(self, path, what):
        self.n += 1
        self.prog.command(f"logtext {self.n} {path}")
        self.prog.wait_line(rf"logtext {self.n} \d+", what)
        with open(path, "rb") as f:
            return f.read().decode("utf-8")

    def longest_turn(self, what):
        self.n += 1
        self.prog.command(f"turns {self.n}")
        return int(self.prog.wait_line(rf"turns {self.n} (\d+)", what).group(1))


def long_line(n, seed):
    """n printable ASCII characters, no line end."""
    return bytes(33 + (i * 7 + seed * 13 + i // 97) % 94 for i in range(n))


# ----------------------------------------------------------------- the road

def log_road(x, prog, dev):
    xi = XInput(x.display)
    q = Queries(prog)
    w1 = prog.wait_line(r"window Window1 (\d+) shown", "main window shown").group(1)
    prog.wait_line(r"devices 1 0 ttyE2E0", "the device list poll shows ttyE2E0")
    x.focus(w1)
    x.xdotool("mousemove", "--window", w1, "600", "300")
    x.key("a")
    dev.expect(STOP_LF, "greeting after connecting")
    q.longest_turn("the turn meter starts")
    sent = b""

    def send(data):
        nonlocal sent
        os.write(dev.master, data)
        sent += data

    # --- a 40,000-character line, then a short line: the end is in view
    send(long_line(LONG_LINE, 1) + b"\r\n")
    time.sleep(0.2)
    send(b"SHORT LINE\r\n")
    value, maximum, _, _, bottom = q.settled(len(sent), "the long line and the short line in the log")
    x.screenshot(w1, "window1-log-followed.png")
    log(f"log after the long line: scroll {value} of {maximum}, lowest paragraph in view {bottom!r}")
    if maximum == 0 or value != maximum:
        raise Failure(f"the log does not follow the end: scroll value {value}, maximum {maximum}")
    if bottom != "SHORT LINE":
        raise Failure(f"the lowest paragraph in view is {bottom!r}, not the short line")

    # --- scrolled up by the operator, the view stays while long lines come
    lx, ly, lw, lh = prog.controls[("Window1", "TextArea1")]
    gx, gy, _, _ = xi.geometry(w1)
    xi.move(gx + lx + lw // 2, gy + ly + lh // 2)
    for _ in range(5):
        xi.button(4, True)  # the wheel, up
        xi.button(4, False)
    xi.sync()
    deadline = time.monotonic() + WAIT
    while True:
        up, maximum, _, _, _ = q.state("scrolled up")
        if up < maximum:
            break
        if time.monotonic() > deadline:
            raise Failure(f"the wheel did not scroll the log up ({up} of {maximum})")
        time.sleep(0.05)
    time.sleep(0.2)  # the rest of the wheel's turns
    up, maximum, _, _, _ = q.state("scrolled up")
    send(long_line(LONG_LINE, 2) + b"\r\n" + long_line(LONG_LINE, 3) + b"\r\nANOTHER SHORT LINE\r\n")
    value, maximum, _, _, bottom = q.settled(len(sent), "more long lines in the log")
    log(f"scrolled up to {up}: after more long lines scroll {value} of {maximum}")
    if value != up:
        raise Failure(f"the log scrolled up by the operator moved from {up} to {value} as lines came")

    # --- the X selection and Copy give the log's text as it came: its CR LF,
    # and no line end where a long line goes on in the next paragraph
    before = q.text(os.path.join(x.artifacts, "log-before-paste.txt"), "the log's text before the paste")
    if before.encode("latin-1") != sent:
        raise Failure("the log's text is not the bytes the device sent")
    x.click(w1, prog.controls[("Window1", "TextArea1")], "into the reply log")
    xi.key("ctrl+Home")
    xi.key("ctrl+shift+End")  # selected by keys, so it is offered as PRIMARY
    prog.ping("all of the log selected")
    for selection, key in (("PRIMARY", None), ("CLIPBOARD", "ctrl+c")):
        if key:
            xi.key(key)
        deadline = time.monotonic() + WAIT
        while not xi.selection_owner(selection):
            if time.monotonic() > deadline:
                raise Failure(f"the program does not offer the log's selection as {selection}")
            time.sleep(0.02)
        given = read_selection(x.display, selection)
        log(f"the {selection} selection holds {len(given)} characters, {given.count(chr(10))} LF, "
            f"{given.count(chr(13))} CR")
        if given != before:
            raise Failure(f"the {selection} selection is not the log's text: {len(given)} characters, "
                          f"{given.count(chr(10))} LF (the log: {len(before)}, {before.count(chr(10))} LF)")

    # --- a long paste at the end of the log, then Space from a field
    paste = "".join(chr(ord("a") + (i // 61) % 26) for i in range(int(PASTE_MB * 1e6 / 61) + 1)) * 61
    paste = paste[:int(PASTE_MB * 1e6)]
    SelectionOwner(x.display, "CLIPBOARD", paste)
    x.click(w1, prog.controls[("Window1", "TextArea1")], "into the reply log")
    x.key("ctrl+End")
    prog.ping("the cursor at the end of the log")
    q.longest_turn("turns before the paste")
    rpm = prog.controls[("Window1", "RPMFLD")]
    xi.key("ctrl+v")
    pasted_at = time.monotonic()
    xi.click(gx + rpm[0] + rpm[2] // 2, gy + rpm[1] + rpm[3] // 2)  # the RPM field takes the focus
    xi.key("space")
    space_at = time.monotonic()
    stopped = dev.expect(STOP_LF, "Space during the paste")
    _, _, pending, _, _ = q.state("right after the stop")
    log(f"Space -> stop line {1000 * (stopped - space_at):.1f} ms during a {PASTE_MB:g} MB paste "
        f"({1000 * (space_at - pasted_at):.0f} ms after Ctrl+V; the paste {'still' if pending else 'no longer'} "
        f"going in)")
    s = q.settled(len(before) + len(paste), "the paste in the log", timeout=120)
    done = time.monotonic()
    longest = q.longest_turn("turns during the paste")
    log(f"the paste was in {done - pasted_at:.2f} s after Ctrl+V; longest turn of the event loop {longest} ms; "
        f"scroll {s[0]} of {s[1]}")
    x.screenshot(w1, "window1-log-pasted.png")
    if stopped - space_at > STOP_BOUND:
        raise Failure(f"Space during a paste reached the device after {stopped - space_at:.3f} s")
    after = q.text(os.path.join(x.artifacts, "log-after-paste.txt"), "the log's text after the paste")
    if after != before + paste:
        at = next((i for i, (a, b) in enumerate(zip(after, before + paste)) if a != b), min(len(after), len(before)))
        raise Failure(f"the log's text after the paste is not the old text and the paste: {len(after)} characters "
                      f"(expected {len(before) + len(paste)}), first difference at {at}")
    os.remove(os.path.join(x.artifacts, "log-after-paste.txt"))
    os.remove(os.path.join(x.artifacts, "log-before-paste.txt"))

    # --- 10 MB into a run-value field: through its mask, at no cost
    last_focus = lambda: next((l for l in reversed(prog.lines) if l and l.startswith("focus ")), "")  # noqa: E731
    deadline = time.monotonic() + WAIT
    while last_focus() != "focus Window1 Button1":  # where a stop key sends it, 250 ms later
        if time.monotonic() > deadline:
            raise Failure(f"the focus is not on Clear after the stop key ({last_focus()!r})")
        time.sleep(0.02)
    prog.skip_seen()
    xi.click(gx + rpm[0] + rpm[2] // 2, gy + rpm[1] + rpm[3] // 2)
    prog.wait_line(r"focus Window1 RPMFLD", "the focus in the RPM field")
    for key in "12":
        xi.key(key)
    prog.wait_line(r"text Window1 RPMFLD 12", "12 typed into the RPM field")
    owner = SelectionOwner(x.display, "CLIPBOARD", "1234567890" * 1000000)
    xi.key("ctrl+a")
    prog.ping("the field's text selected")
    start = time.monotonic()
    xi.key("ctrl+v")
    # Once the text is handed over, the program is busy with the paste
    # until it answers.
    deadline = start + WAIT
    while not owner.served and time.monotonic() < deadline:
        time.sleep(0.005)
    if not owner.served:
        raise Failure("the program never asked for the text on the clipboard")
    prog.ping("after a 10 MB paste into the RPM field")
    took = time.monotonic() - start
    log(f"10 MB paste into the RPM field: the window answered {1000 * took:.0f} ms after Ctrl+V")
    changed = [line for line in prog.lines[prog.cursor:] if line and line.startswith("text Window1 RPMFLD")]
    if changed:
        raise Failure(f"a paste the field's mask refuses changed it: {changed[0][:80]!r}")
    if took > FIELD_PASTE_BOUND:
        raise Failure(f"a 10 MB paste into a field held the window for {took:.2f} s")
    preview = prog.controls[("Window1", "TextField2")]
    xi.click(gx + preview[0] + preview[2] // 2, gy + preview[1] + preview[3] // 2)
    prog.wait_line(r"focus Window1 TextField2", "the focus in the command preview")
    seen = len(prog.lines)
    xi.key("ctrl+v")
    xi.click(gx + rpm[0] + rpm[2] // 2, gy + rpm[1] + rpm[3] // 2)
    prog.wait_line(r"focus Window1 RPMFLD", "the focus back in the RPM field, after a paste into the preview")
    changed = [line for line in prog.lines[seen:] if line and line.startswith("text Window1")]
    if changed:
        raise Failure(f"a paste changed a field: {changed[0][:80]!r}")
    xi.key("space")
    dev.expect(STOP_LF, "Space in the field after its paste")
    dev.quiet(0.3, "nothing more")


def scenario(x, prog, dev):
    try:
        log_road(x, prog, dev)
    finally:
        SelectionOwner.stop_all()


if __name__ == "__main__":
    sys.exit(main(scenario, __doc__))
