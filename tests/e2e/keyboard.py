#!/usr/bin/env python3
"""The keyboard stays where the operator put it, and the stop keys stop,
under a real X server.

    keyboard.py PROGRAM ARTIFACT_DIR

With the keyboard on a run-value field (main window) or on START (timed-run
window), in both logs:
- a click on the log's scroll bar (the handle, the trough above and below
  it, the arrows) leaves the keyboard where it was;
- a right click that opens the log's context menu, dismissed by Escape or by
  a click elsewhere, leaves the keyboard where it was;
and Space then brings exactly one stop line (the window's form) and nothing
is typed into the log (the timed-run log gains its one "Stop: " line).

Ctrl held: Ctrl+Space, Ctrl+d and Ctrl+Shift+d (and Shift+Space) stop in
both windows, with the keyboard on a button, a run-value field or the
read-only command preview (main window), on START or a read-only value field
(timed-run window); a field's text stays as it was.

Dead keys: with a German, French or US-international layout on the display,
a dead key and then Space in a run-value field brings exactly one stop line,
and the field's text stays as it was.

A Cyrillic layout: the key where d is types a Cyrillic letter, which is no
stop key (nothing reaches the device, with or without Shift); Space stops.

Every step runs, whatever the ones before did; the test fails with the list
of the steps that failed. Exit status 0 means every step passed.
"""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from steps import LOG_STOP_LINE, STOP_BOUND, Steps  # noqa: E402
from xharness import STOP, STOP_LF, Failure, log, main  # noqa: E402

FORM = {"Window1": STOP_LF, "Window2": STOP}
# Where the keyboard is put before a click on a log: a place where Space stops.
HOME = {"Window1": "RPMFLD", "Window2": "START_BTN"}
# A spot of each window with no control, in the window's coordinates.
EMPTY = {"Window1": (700, 45), "Window2": (650, 450)}
# In this order each part is there to click: the log starts at its end.
SCROLL_BAR_PARTS = ("handle", "above", "up", "below", "down")
CTRL_KEYS = ("ctrl+space", "ctrl+d", "ctrl+shift+d", "shift+space")
CTRL_PLACES = {"Window1": ("Button1", "RPMFLD", "TextField2"), "Window2": ("START_BTN", "RPM_FLD")}
# (layout, variant, ((dead key, run-value field), ...))
DEAD_KEYS = [
    ("de", "", (("dead_circumflex", "RPMFLD"), ("dead_acute", "ROTFLD"))),
    ("fr", "", (("dead_circumflex", "PAUSEFLD"), ("dead_diaeresis", "RAMPFLD"))),
    ("us", "intl", (("dead_circumflex", "RPMFLD"), ("dead_acute", "ROTFLD"))),
]
REPLY_LINES = 60     # device replies: enough for the reply log's scroll bar
RUN_LOG_STOPS = 20   # stop lines: enough for the run log's scroll bar


class Keyboard(Steps):
    def __init__(self, x, prog, dev):
        super().__init__(x, prog, dev)
        self.windows = {}

    # ------------------------------------------------------------ means

    def put_keyboard(self, cls, name):
        """The window in front, the keyboard on the control: a click on it,
        or on a button a press released off it, which gives the button the
        keyboard without pressing it."""
        xid = self.windows[cls]
        self.x.focus(xid)
        if cls == "Window2":
            self.countdown_at_rest()
        if name.endswith(("BTN", "Button1")):
            x, y, w, h = self.prog.controls[(cls, name)]
            g = self.xi.geometry(xid)
            self.xi.move(g[0] + x + w // 2, g[1] + y + h // 2)
            self.xi.button(1, True)
            self.xi.move(g[0] + x + w // 2, g[1] + y + h + 30)
            self.xi.button(1, False)
            log(f"pressed {cls}.{name} and let go off it")
        else:
            self.click_control(cls, name, xid)
        self.settle()
        self.focus_is(f"{cls}/{name}", f"a click on {cls}.{name}")

    def countdown_at_rest(self):
        """A stop key leaves the countdown one more tick, which at 00:00:00
        stops once more a second later: that tick is waited for, and its
        stop line taken away."""
        deadline = time.monotonic() + 3
        while self.prog.state("the countdown")["countdown"] not in ("0", "-"):
            if time.monotonic() > deadline:
                raise Failure("the timed-run window's countdown goes on ticking")
            time.sleep(0.05)
        self.settle(0.1)
        self.drain(0.1)

    def place_text(self, cls, name, text):
        """The run-value field holds `text`: emptied by BackSpace and typed
        (the field puts its cursor back on each key's release, which also
        drops a selection)."""
        self.put_keyboard(cls, name)
        for key in ["End"] + ["BackSpace"] * 6 + list(text):
            self.xi.key(key)
        self.prog.state_after(self.xi, f"{text!r} typed into {cls}.{name}")
        held = self.prog.text_of(cls, name)
        if held != text:
            raise Failure(f"{cls}.{name} does not take {text!r}: it holds {held!r}")

    def judge(self, cls, what, got, ms, log_before, problems):
        """One stop line of the window's form, within the bound; the log
        unchanged (the timed-run log: one "Stop: " line more)."""
        form = FORM[cls]
        if got != form or ms is None:
            problems.append(f"expected exactly {form!r} at the device within {STOP_BOUND * 1000:.0f} ms, "
                            f"got {got!r}" + (f" ({ms} ms)" if ms is not None else ""))
        else:
            log(f"{what}: the stop line came {ms} ms after the key")
        log_after = self.prog.text_of(cls, "TextArea1")
        added = log_after[len(log_before):] if log_after.startswith(log_before) else None
        want_added = "one stop line" if cls == "Window2" else "nothing"
        if added is None or (LOG_STOP_LINE.fullmatch(added) is None if cls == "Window2" else added != ""):
            gained = repr(added[-80:]) if added is not None else f"was changed (now ends {log_after[-80:]!r})"
            problems.append(f"the log should have gained {want_added}; it gained {gained}")
        if problems:
            raise Failure(f"{what}: " + "; ".join(problems))

    def keyboard_stays_and_space_stops(self, cls, act, what):
        """The keyboard at HOME; act() must leave it there, and Space then stops once."""
        home = f"{cls}/{HOME[cls]}"
        self.put_keyboard(cls, HOME[cls])
        log_before = self.prog.text_of(cls, "TextArea1")
        act()
        st = self.prog.state_after(self.xi, f"after {what}")
        problems = [] if st["focus"] == home else [f"the keyboard went from {home} to {st['focus']}"]
        got, ms = self.stop_after(lambda: self.key("space"), FORM[cls])
        self.judge(cls, what, got, ms, log_before, problems)

    # ------------------------------------------------------ scroll bars

    def scroll_bar_click(self, cls, part):
        what = f"a click on the {part} of {cls}'s log scroll bar"

        def click():
            bar = self.prog.scroll_bar(cls, "TextArea1", what)
            if bar and part == "below" and bar[0] == bar[1]:
                # The trough below the handle is there once the log is
                # scrolled up: by the wheel, which leaves the keyboard be.
                lx, ly, lw, lh = self.prog.controls[(cls, "TextArea1")]
                g = self.xi.geometry(self.windows[cls])
                self.xi.move(g[0] + lx + lw // 2, g[1] + ly + lh // 2)
                for _ in range(3):
                    self.xi.button(4, True)
                    self.xi.button(4, False)
                self.prog.state_after(self.xi, "the log scrolled up by the wheel")
                bar = self.prog.scroll_bar(cls, "TextArea1", what)
            if not bar:
                raise Failure(f"{what}: the log shows no scroll bar")
            x, y, w, h = bar[2][part]
            if w <= 0 or h <= 0:
                raise Failure(f"{what}: the scroll bar has no {part} to click ({bar})")
            self.click_in(self.windows[cls], (x + w // 2, y + h // 2), what)
        self.keyboard_stays_and_space_stops(cls, click, what)

    # --------------------------------------------------- context menus

    def context_menu_dismissed(self, cls, how):
        what = f"the context menu of {cls}'s log dismissed by {how}"

        def open_and_dismiss():
            xid = self.windows[cls]
            x, y, w, h = self.prog.controls[(cls, "TextArea1")]
            self.prog.skip_seen()
            self.click_in(xid, (x + w // 3, y + h // 3), f"{cls}'s log", number=3)
            self.prog.wait_line(r"menu .*shown", f"{what}: the context menu opens")
            self.settle(0.2)
            if how == "Escape":
                self.key("Escape")
            else:
                self.click_in(xid, EMPTY[cls], f"an empty spot of {cls}")
            self.prog.wait_line(r"menu .*hidden", f"{what}: the context menu closes")
            self.settle(0.2)
        self.keyboard_stays_and_space_stops(cls, open_and_dismiss, what)

    # ------------------------------------------------------------- Ctrl

    def ctrl_stop(self, cls, place, combo):
        what = f"{combo} with the keyboard on {cls}.{place}"
        self.put_keyboard(cls, place)
        field = place.endswith("FLD")
        text_before = self.prog.text_of(cls, place) if field else None
        log_before = self.prog.text_of(cls, "TextArea1")
        got, ms = self.stop_after(lambda: self.key(combo), FORM[cls])
        problems = []
        if field and self.prog.text_of(cls, place) != text_before:
            problems.append(f"the field's text went from {text_before!r} to {self.prog.text_of(cls, place)!r}")
        self.judge(cls, what, got, ms, log_before, problems)

    # -------------------------------------------------------- dead keys

    def dead_keys_then_space(self, layout, variant, keys):
        """Each dead key, then Space, in its run-value field: one stop line, the field's text kept."""
        name = f"{layout}{' ' + variant if variant else ''} layout"
        texts = {field: "5" if field == "PROTFLD" else "12" for _, field in keys}
        for field, text in texts.items():
            self.place_text("Window1", field, text)
        self.x.set_layout(layout, variant)
        self.xi.forget_keys()
        failures = []
        try:
            self.settle(0.5)  # the program takes in the new layout
            space, _ = self.xi.code_of("space")
            for dead, field in keys:
                dead_code, dead_shifted = self.xi.code_of(dead)
                self.put_keyboard("Window1", field)
                log_before = self.prog.text_of("Window1", "TextArea1")

                def press():
                    self.xi.press_code(dead_code, dead_shifted)
                    time.sleep(0.05)
                    self.xi.press_code(space)
                    log(f"pressed {dead}, then Space")
                got, ms = self.stop_after(press)
                problems = []
                after = self.prog.text_of("Window1", field)
                if after != texts[field]:
                    problems.append(f"the field's text went from {texts[field]!r} to {after!r}")
                try:
                    self.judge("Window1", f"{dead} then Space in Window1.{field} ({name})", got, ms, log_before,
                               problems)
                except Failure as e:
                    failures.append(str(e))
        finally:
            self.us_layout()
        if failures:
            raise Failure(" / ".join(failures))

    def us_layout(self):
        self.x.set_layout("us")
        self.xi.forget_keys()
        self.settle(0.5)

    # --------------------------------------------------------- Cyrillic

    def cyrillic_d(self, place):
        what = f"the d key under a Cyrillic layout, the keyboard on Window1.{place}"
        d_code, _ = self.xi.code_of("d")
        space, _ = self.xi.code_of("space")
        text = self.prog.text_of("Window1", place) if place.endswith("FLD") else None
        self.put_keyboard("Window1", place)
        self.x.set_layout("ru")
        self.xi.forget_keys()
        try:
            self.settle(0.5)
            for shifted in (False, True):
                self.xi.press_code(d_code, shifted)
                self.dev.quiet(STOP_BOUND + 0.3, f"{what}{' with Shift' if shifted else ''}: it types a Cyrillic "
                                                 "letter, no stop key")
            log_before = self.prog.text_of("Window1", "TextArea1")
            got, ms = self.stop_after(lambda: self.xi.press_code(space))
            problems = []
            if text is not None and self.prog.text_of("Window1", place) != text:
                problems.append(f"the field's text went from {text!r} to {self.prog.text_of('Window1', place)!r}")
            self.judge("Window1", f"Space under a Cyrillic layout on Window1.{place}", got, ms, log_before, problems)
        finally:
            self.us_layout()

    # --------------------------------------------------------- the road

    def fill_run_log(self):
        """The timed-run window, its log filled with stop lines by Space on START."""
        self.click_control("Window1", "Button2", self.w1)
        self.dev.expect(STOP_LF, "the Timer button's stop line")
        w2 = self.prog.wait_line(r"window Window2 (\d+) shown", "the timed-run window shows").group(1)
        self.x.wait_viewable(w2, True, "the timed-run window")
        self.windows["Window2"] = w2
        self.put_keyboard("Window2", "START_BTN")
        for _ in range(RUN_LOG_STOPS):
            self.xi.key("space")
            time.sleep(0.03)
        self.prog.ping("the run log filled")
        self.settle()
        got = self.drain(0.5)
        self.countdown_at_rest()  # and its last tick's stop line
        if got != STOP * RUN_LOG_STOPS:
            raise Failure(f"{RUN_LOG_STOPS} Spaces on START should bring as many stop lines, got {got!r}")

    def steps_in(self, cls):
        """The log's scroll bar and context menu, and Ctrl, in the window of the class."""
        for part in SCROLL_BAR_PARTS:
            self.step(f"{cls}: a click on the log's scroll bar ({part}), then Space",
                      lambda p=part: self.scroll_bar_click(cls, p))
        for how in ("Escape", "a click elsewhere"):
            self.step(f"{cls}: the log's context menu dismissed by {how}, then Space",
                      lambda h=how: self.context_menu_dismissed(cls, h))
        for place in CTRL_PLACES[cls]:
            for combo in CTRL_KEYS:
                self.step(f"{cls}: {combo} on {place}", lambda p=place, c=combo: self.ctrl_stop(cls, p, c))

    def run(self):
        self.w1 = self.prog.wait_line(r"window Window1 (\d+) shown", "main window shown").group(1)
        self.windows["Window1"] = self.w1
        self.prog.wait_line(r"devices 1 0 ttyE2E0", "the device list poll shows ttyE2E0")
        self.connect()
        os.write(self.dev.master, b"".join(b"reply %d\r\n" % n for n in range(REPLY_LINES)))
        self.prog.ping("the replies in")
        self.settle()

        self.steps_in("Window1")
        for layout, variant, keys in DEAD_KEYS:
            self.step(f"{layout}{' ' + variant if variant else ''}: dead keys, then Space in run-value fields",
                      lambda a=layout, v=variant, k=keys: self.dead_keys_then_space(a, v, k))
        for place in ("Button1", "RPMFLD"):
            self.step(f"ru: the d key and Space on {place}", lambda p=place: self.cyrillic_d(p))

        self.fill_run_log()
        self.steps_in("Window2")
        self.back_to_main(self.windows["Window2"])
        self.quit_by_file_exit()
        self.verdict()


def keyboard(x, prog, dev):
    Keyboard(x, prog, dev).run()


if __name__ == "__main__":
    sys.exit(main(keyboard, __doc__))
