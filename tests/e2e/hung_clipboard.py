#!/usr/bin/env python3
"""A hung clipboard owner holds nothing but the paste, under a real X server.

    hung_clipboard.py PROGRAM ARTIFACT_DIR

Another X client owns CLIPBOARD and PRIMARY and never answers (a hung
program, xharness.SelectionOwner with answers=False). On every path of a
paste: Ctrl+V in a run-value field, Ctrl+V in the reply log, a middle click
in the reply log, Edit > Paste and the reply log's context menu Paste, the
operator presses Space 0.1 s later with the keyboard where Space stops (the
run-value field; after a paste into the log a click on it first): the stop
line must reach the device within STOP_BOUND, and the paste gives nothing
(the log and the field keep their text). Then a timed run of RUN_SECONDS
with Ctrl+V in its log during the run: the countdown's stop must reach the
device within DUE_WITHIN of its due time (RUN_SECONDS + 1 s after START),
and the run log holds only the run's lines. The figures (Space to stop line
per path, the timed stop's lateness) are printed. Exit status 0 means every
check passed.
"""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from steps import LOG_STOP_LINE, STOP_BOUND, Steps  # noqa: E402
from xharness import MOTION_ZERO, STOP, STOP_LF, WAIT, Failure, SelectionOwner, log, main  # noqa: E402

# From the paste to the Space, as an operator who sees the paste hang would.
SPACE_AFTER = 0.1
# How long a stop held by the paste is still waited for, to tell the figure.
MEASURE_UP_TO = 30.0
RUN_SECONDS = 3
DUE_WITHIN = 0.25
FIELD = "RPMFLD"
PATHS = ("Ctrl+V in a run-value field", "Ctrl+V in the reply log", "a middle click in the reply log",
         "Edit > Paste in the reply log", "the reply log's context menu Paste")


class HungClipboard(Steps):
    def __init__(self, x, prog, dev):
        super().__init__(x, prog, dev)
        self.figures = []  # (path, ms or None)

    def point_of(self, name, fx=0.5, fy=0.5):
        """A screen point in a main-window control."""
        x, y, w, h = self.prog.controls[("Window1", name)]
        g = self.xi.geometry(self.w1)
        return g[0] + x + int(w * fx), g[1] + y + int(h * fy)

    def choose_item(self, menu, text):
        """Clicks the open menu's item whose text starts with `text`."""
        deadline = time.monotonic() + WAIT
        while True:
            rect = next((r for (m, t), r in list(self.prog.items.items()) if m == menu and t.startswith(text)), None)
            if rect:
                break
            if time.monotonic() > deadline:
                raise Failure(f"the menu {menu!r} lists no {text!r}")
            time.sleep(0.02)
        self.xi.click(rect[0] + rect[2] // 2, rect[1] + rect[3] // 2)
        log(f"chose {text} in the menu {menu!r}")

    def paste(self, path):
        """The paste by `path`; True when the keyboard is then in the reply log."""
        if path == "Ctrl+V in a run-value field":
            self.xi.click(*self.point_of(FIELD))
            self.prog.state_after(self.xi, "the keyboard in the field")
            self.xi.key("ctrl+v")
            return False
        self.xi.click(*self.point_of("TextArea1"))
        self.prog.state_after(self.xi, "the keyboard in the reply log")
        if path == "Ctrl+V in the reply log":
            self.xi.key("ctrl+v")
        elif path == "a middle click in the reply log":
            self.xi.click(*self.point_of("TextArea1", 0.5, 0.3), number=2)
        elif path == "Edit > Paste in the reply log":
            self.open_menu_by_click("Edit")
            self.choose_item("Edit", "Paste")
        else:
            self.prog.skip_seen()
            self.xi.click(*self.point_of("TextArea1", 0.3, 0.3), number=3)
            self.prog.wait_line(r"menu .*shown", "the reply log's context menu opens")
            self.settle(0.15)
            self.choose_item("", "Paste")
        return True

    def space_after_paste(self, path):
        self.running()
        text_before = self.prog.text_of("Window1", FIELD)
        log_before = self.prog.text_of("Window1", "TextArea1")
        in_log = self.paste(path)
        pasted = time.monotonic()
        log(f"pasted by {path}")
        if in_log:  # the keyboard back to where Space stops
            time.sleep(SPACE_AFTER / 2)
            self.xi.click(*self.point_of(FIELD))
        time.sleep(max(0.0, pasted + SPACE_AFTER - time.monotonic()))
        pressed = time.monotonic()
        self.xi.key("space")
        try:
            arrived = self.dev.expect(STOP_LF, f"Space after {path}", timeout=MEASURE_UP_TO)
            ms = round(1000 * (arrived - pressed))
        except Failure as e:
            log(str(e))
            ms = None
        self.figures.append((path, ms))
        log(f"{path}: Space -> stop line {ms} ms" if ms is not None else f"{path}: no stop line")
        self.prog.ping(f"alive after {path}", timeout=MEASURE_UP_TO)
        time.sleep(1.5)  # an owner that never answers: the paste is given up by now
        self.drain(0.2)
        problems = []
        if ms is None or ms > STOP_BOUND * 1000:
            problems.append(f"Space {SPACE_AFTER:g} s after the paste reached the device "
                            + (f"{ms} ms after the key" if ms is not None else "not at all")
                            + f" (bound {STOP_BOUND * 1000:.0f} ms)")
        for name, before in ((FIELD, text_before), ("TextArea1", log_before)):
            after = self.prog.text_of("Window1", name)
            if after != before:
                problems.append(f"Window1.{name} went from {before[-60:]!r} to {after[-60:]!r}")
        if problems:
            raise Failure(f"{path} with a hung clipboard owner: " + "; ".join(problems))

    def timed_stop_with_paste(self):
        """A timed run with Ctrl+V in its log during the run: the run stops on time."""
        self.x.focus(self.w1)
        self.click_control("Window1", "Button2", self.w1)
        self.dev.expect(STOP_LF, "the Timer button's stop line")
        w2 = self.prog.wait_line(r"window Window2 (\d+) shown", "the timed-run window shows").group(1)
        self.x.wait_viewable(w2, True, "the timed-run window")
        self.x.focus(w2)
        try:
            for n in range(1, RUN_SECONDS + 1):
                self.click_control("Window2", "SECBTN2UP", w2)
                self.prog.wait_line(rf"text Window2 SEC2FLD {n}", f"the seconds show {n}")
            log_before = self.prog.text_of("Window2", "TextArea1")
            gx, gy, _, _ = self.xi.geometry(w2)
            bx, by, bw, bh = self.prog.controls[("Window2", "START_BTN")]
            lx, ly, lw, lh = self.prog.controls[("Window2", "TextArea1")]
            self.xi.click(gx + bx + bw // 2, gy + by + bh // 2)
            started = self.dev.expect(MOTION_ZERO, "the timed-run START")
            time.sleep(0.4)
            self.xi.click(gx + lx + lw // 2, gy + ly + lh // 2)
            self.xi.key("ctrl+v")
            log("Ctrl+V in the run log during the run")
            stopped = self.dev.expect(STOP, "the countdown's stop", timeout=RUN_SECONDS + MEASURE_UP_TO)
            late = round(1000 * (stopped - (started + RUN_SECONDS + 1)))
            self.figures.append(("the timed stop's lateness, Ctrl+V in the run log during the run", late))
            log(f"the timed run stopped {late:+d} ms from its due time")
            self.prog.ping("alive after the run", timeout=MEASURE_UP_TO)
            time.sleep(1.5)
            self.drain(0.2)
            log_after = self.prog.text_of("Window2", "TextArea1")
            problems = []
            if abs(late) > DUE_WITHIN * 1000:
                problems.append(f"the countdown's stop came {late:+d} ms from its due time, {RUN_SECONDS + 1} s "
                                f"after START (±{DUE_WITHIN * 1000:.0f} ms)")
            added = log_after[len(log_before):] if log_after.startswith(log_before) else None
            if added is None or not LOG_STOP_LINE.fullmatch(added.split("\n", 1)[-1]) \
                    or not added.startswith("Start: "):
                problems.append(f"the run log should hold only the run's two lines; it gained {added!r}")
            if problems:
                raise Failure("a timed run with a paste from a hung owner: " + "; ".join(problems))
        finally:
            self.back_to_main(w2)

    def run(self):
        self.w1 = self.prog.wait_line(r"window Window1 (\d+) shown", "main window shown").group(1)
        self.prog.wait_line(r"devices 1 0 ttyE2E0", "the device list poll shows ttyE2E0")
        self.connect()
        for selection in ("CLIPBOARD", "PRIMARY"):
            SelectionOwner(self.x.display, selection, "", answers=False)
        for path in PATHS:
            self.step(f"Space after {path}", lambda p=path: self.space_after_paste(p))
        self.step("a timed run with a paste in its log", self.timed_stop_with_paste)
        SelectionOwner.stop_all()
        log("figures with a hung clipboard owner:")
        for what, ms in self.figures:
            log(f"  {what}: " + (f"{ms} ms" if ms is not None else f"nothing within {MEASURE_UP_TO:g} s"))
        self.quit_by_file_exit()
        self.verdict()

    def recover(self):
        self.prog.ping("alive, before going on", timeout=MEASURE_UP_TO)
        super().recover()


def hung_clipboard(x, prog, dev):
    HungClipboard(x, prog, dev).run()


if __name__ == "__main__":
    sys.exit(main(hung_clipboard, __doc__))
