#!/usr/bin/env python3
"""The emergency stop from every state of the menus and windows, under a real X server.

    stop_keys.py PROGRAM ARTIFACT_DIR

The model: while the port is open, a stop key (Space, d or D) that reaches a
window outside a text area brings exactly one stop line to the device within
STOP_BOUND seconds, and nothing after it. Each step puts the program in one
state with real key and mouse events and then presses a stop key:

- the main window, running: each of Edit, File and Help opened by a click
  and closed by Escape; Edit opened by Alt+E and closed by Escape; a lone tap
  of Alt; a menu still open (the stop closes it); Edit open with nothing
  selected, where its Delete item (access key d) is greyed, and d or D
  (they close the menu and stop, as Space does), File open and d (stops);
  an item chosen (Edit > Select All in the command preview); a menu closed
  by a click elsewhere;
- Edit open with text selected in the reply log, which has the keyboard:
  Delete is offered, and d chooses it: the text goes, and no stop;
- the Edit menu, and the context menus of a run-value field and of the reply
  log, open at once while a hung program owns the clipboard (Space in a
  context menu closes it and stops);
- the timed-run window after its STOP button: two Spaces, two stop lines (the
  timed-run form, without LF), and nothing typed into the run log;
- the About window in front: Space during a drag of its selected contact
  text (the mouse held), which ends the drag and stops: no drag is under way
  after it, the mouse let go over the reply log drops nothing there, the
  buttons are up, and d stops again;
- the About window in front: Space, d and D, on its Exit button and in its
  contact text, each give the main window's stop line; other keys do nothing;
- the About window in front of a timed run (the main window hidden): Space,
  d and D each do what they do in the timed-run window: its stop line
  (without LF), a "Stop: " line in its log, its STOP button disabled, and
  no second stop when the run would have been due.

Every step runs, whatever the ones before it did; a failed step puts the
program back in a known state, and the test fails with the list of the
steps that failed. Exit status 0 means every step passed.
"""

import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from steps import EMPTY_SPOT, LOG_STOP_LINE, STOP_BOUND, Steps  # noqa: E402
from xharness import MOTION_ZERO, STOP, STOP_LF, WAIT, Failure, SelectionOwner, log, main  # noqa: E402

# The timed runs with the About window in front: long enough for a stop key
# a second after START, short enough to wait for their due time.
RUN_SECONDS = 3


class Session(Steps):
    # --------------------------------------------------- the main window

    def menu_then_escape(self, title):
        self.running()
        self.open_menu_by_click(title)
        self.key("Escape")
        self.prog.wait_line(rf"menu {title} hidden", f"Escape closes the {title} menu")
        self.settle(0.15)
        self.one_stop("space", f"Space after {title} opened by a click and closed by Escape")
        self.keyboard_off_the_menu_bar(f"after the stop that followed {title} and Escape")
        if title in self.prog.open_menus():
            raise Failure(f"the {title} menu is open again after the Space")

    def alt_e_then_escape(self):
        self.running()
        self.key("alt+e")
        self.prog.wait_line(r"menu Edit shown", "Alt+E opens the Edit menu")
        self.settle(0.15)
        self.key("Escape")
        self.prog.wait_line(r"menu Edit hidden", "Escape closes the Edit menu")
        self.settle(0.15)
        self.one_stop("space", "Space after Alt+E and Escape")
        self.keyboard_off_the_menu_bar("after the stop that followed Alt+E and Escape")
        if self.prog.open_menus():
            raise Failure(f"menus open after the Space: {self.prog.open_menus()}")

    def lone_alt(self):
        self.running()
        self.key("Alt_L")
        self.prog.wait_line(r"focus Window1 QMenuBar", "a lone Alt gives the menu bar the keyboard")
        self.settle(0.15)
        self.one_stop("space", "the first Space after a lone Alt")
        self.keyboard_off_the_menu_bar("after the stop that followed a lone Alt")
        self.settle()
        # The menu bar holds the keyboard no more: the next Space stops again
        # (the device is running no more, but the stop line goes out all the same).
        self.one_stop("space", "the second Space after a lone Alt")
        if self.prog.open_menus():
            raise Failure(f"menus open after the Spaces: {self.prog.open_menus()}")

    def space_in_open_menu(self):
        self.running()
        self.open_menu_by_click("Edit")
        self.one_stop("space", "Space with the Edit menu open")
        self.prog.wait_line(r"menu Edit hidden", "the stop closes the Edit menu", timeout=2)
        self.keyboard_off_the_menu_bar("after the stop that closed the Edit menu")

    def d_in_edit_menu_greyed(self, combo):
        """The keyboard on a button: Delete is greyed, and d or D are stop keys like Space."""
        self.running()
        self.open_menu_by_click("Edit")
        st = self.prog.state("the Edit menu open, the keyboard on Clear")
        if "d" in st["access"]:
            raise Failure(f"Delete is offered with the keyboard on {st['focus']}, where nothing is selected")
        self.one_stop(combo, f"{combo} with the Edit menu open and its Delete item greyed")
        self.prog.wait_line(r"menu Edit hidden", "the stop closes the Edit menu", timeout=2)
        self.keyboard_off_the_menu_bar("after the stop that closed the Edit menu")

    def d_deletes_in_edit_menu(self):
        """Text selected in the reply log, which has the keyboard: d in the
        Edit menu chooses Delete; no stop."""
        self.running()
        os.write(self.dev.master, b"reply to delete\r\n")
        self.click_control("Window1", "TextArea1", self.w1)
        self.key("ctrl+a")
        self.prog.state_after(self.xi, "the reply log selected")
        before = self.prog.text_of("Window1", "TextArea1")
        if not before:
            raise Failure("the device's reply is not in the log")
        self.open_menu_by_click("Edit")
        st = self.prog.state("the Edit menu open, the reply log selected")
        if "d" not in st["access"]:
            raise Failure(f"Delete is not offered with the reply log selected (enabled access keys: {st['access']})")
        self.no_stop("d", "d with Delete offered in the Edit menu chooses it: no stop")
        after = self.prog.text_of("Window1", "TextArea1")
        if after != "":
            raise Failure(f"Edit > Delete by d left {after!r} of {before!r} in the reply log")
        if self.prog.open_menus():
            raise Failure(f"menus open after Delete was chosen: {self.prog.open_menus()}")

    def d_in_file_menu(self):
        self.running()
        self.open_menu_by_click("File")
        self.one_stop("d", "d with the File menu open (no item uses it)")
        self.prog.wait_line(r"menu File hidden", "the stop closes the File menu", timeout=2)

    def item_chosen(self):
        # The command preview: read-only, it holds text to select, and the
        # stop keys go on from it to the window.
        self.running()
        self.click_control("Window1", "TextField2", self.w1)
        self.settle(0.15)
        before = self.prog.text_of("Window1", "TextField2")
        self.open_menu_by_click("Edit")
        self.prog.wait_line(r"item Edit SelectAll .*", "the Edit menu lists Select All")
        item = self.screen_to_window(self.w1, self.prog.items[("Edit", "SelectAll")])
        self.click_rect(self.w1, item, "Edit > Select All")
        self.prog.wait_line(r"menu Edit hidden", "choosing Select All closes the menu")
        self.settle(0.15)
        self.one_stop("space", "Space after Edit > Select All in the command preview")
        after = self.prog.text_of("Window1", "TextField2")
        if after != before:
            raise Failure(f"the command preview changed from {before!r} to {after!r}")

    def click_elsewhere(self):
        self.running()
        self.open_menu_by_click("Edit")
        self.click_in(self.w1, EMPTY_SPOT, "an empty spot of the main window")
        self.prog.wait_line(r"menu Edit hidden", "a click elsewhere closes the Edit menu")
        self.settle(0.15)
        self.one_stop("space", "Space after a click elsewhere closed the Edit menu")

    def edit_menu_with_hung_clipboard(self):
        self.x.focus(self.w1)
        self.click_control("Window1", "RPMFLD", self.w1)
        self.settle(0.15)
        owner = SelectionOwner(self.x.display, "CLIPBOARD", "", answers=False)
        try:
            self.prog.skip_seen()
            clicked = time.monotonic()
            self.click_rect(self.w1, self.prog.menubar[("Window1", "Edit")], "the Edit menu")
            self.prog.wait_line(r"menu Edit shown", "the Edit menu opens", timeout=WAIT + 15)
            took = time.monotonic() - clicked
            log(f"the Edit menu opened {1000 * took:.0f} ms after the click, with a hung clipboard owner")
            if took > 1.0:
                raise Failure(f"the Edit menu took {took:.1f} s to open with a hung clipboard owner")
            self.prog.wait_line(r"item Edit Paste .*", "the Edit menu lists Paste")
        finally:
            self.key("Escape")
            self.key("Escape")
            self.settle()
            owner.stop()
        self.prog.ping("alive after the Edit menu with a hung clipboard owner", timeout=WAIT + 15)

    def context_menus_with_hung_clipboard(self):
        """A right click in a run-value field and in the reply log opens the
        control's menu at once while a hung program owns the clipboard, and
        Space there closes it and stops."""
        owner = SelectionOwner(self.x.display, "CLIPBOARD", "", answers=False)
        try:
            for name in ("RPMFLD", "TextArea1"):
                self.running()
                self.prog.skip_seen()
                x, y, w, h = self.prog.controls[("Window1", name)]
                g = self.xi.geometry(self.w1)
                clicked = time.monotonic()
                self.xi.click(g[0] + x + w // 2, g[1] + y + h // 2, number=3)
                self.prog.wait_line(r"menu .*shown", f"the context menu of {name} opens", timeout=WAIT + 15)
                took = time.monotonic() - clicked
                log(f"the context menu of {name} opened {1000 * took:.0f} ms after the right click, "
                    "with a hung clipboard owner")
                if took > 1.0:
                    raise Failure(f"the context menu of {name} took {took:.1f} s to open with a hung clipboard owner")
                self.settle(0.15)
                self.one_stop("space", f"Space with the context menu of {name} open")
                self.prog.wait_line(r"menu .*hidden", f"the stop closes the context menu of {name}", timeout=2)
        finally:
            owner.stop()
        self.prog.ping("alive after the context menus with a hung clipboard owner", timeout=WAIT + 15)

    # ------------------------------------------------ the timed-run window

    def stop_keys_after_stop_button(self, w2):
        log_before = self.prog.text_of("Window2", "TextArea1")
        for n in (1, 2):
            self.one_stop("space", f"Space {n} after the timed-run STOP button", line=STOP)
            self.settle(0.15)
        log_after = self.prog.text_of("Window2", "TextArea1")
        added = log_after[len(log_before):] if log_after.startswith(log_before) else None
        if added is None or not re.fullmatch(f"(?:{LOG_STOP_LINE.pattern}){{2}}", added):
            raise Failure(f"the run log should have gained two stop lines and nothing typed; "
                          f"it went from {log_before!r} to {log_after!r}")

    def stop_keys_in_about(self, about):
        for combo in ("space", "d", "D"):
            self.one_stop(combo, f"{combo} with the About window in front")
            self.settle(0.15)
        self.click_control("About_Win", "TextArea1", about)
        self.prog.wait_line(r"focus About_Win TextArea1", "the contact text takes the focus")
        self.settle(0.15)
        self.one_stop("space", "Space in the About window's contact text")

    def stop_key_during_a_drag_in_about(self, about):
        """The contact text selected and dragged, the mouse still held: the
        drag would keep every key until it ends; a stop key ends the drag and
        stops. The mouse then let go over the reply log (writable, where the
        drag would drop the text) drops nothing."""
        self.x.focus(about)
        x, y, w, h = self.prog.controls[("About_Win", "TextArea1")]
        g = self.xi.geometry(about)
        px, py = g[0] + x + 20, g[1] + y + 10
        drop = self.log_spot_beside(about)
        log_before = self.prog.text_of("Window1", "TextArea1")
        self.xi.click(px, py)
        self.key("ctrl+a")
        self.settle(0.6)  # the press that starts the drag must not make a double click
        self.xi.move(px, py)
        self.xi.button(1, True)
        try:
            for i in range(1, 30):
                self.xi.move(px + 3 * i, py + 2 * i)
                time.sleep(0.01)
            self.settle(0.3)
            if self.prog.state("the drag held")["drags"] == "0":
                raise Failure("no drag under way with the contact text held and moved: the step tests nothing")
            self.one_stop("space", "Space while a drag of the contact text is held")
            st = self.prog.state("after the stop key, the mouse still held")
            if st["drags"] != "0":
                raise Failure(f"a drag is still under way after the stop key ({st['drags']})")
            for i in range(1, 11):  # over the reply log, where a drag would drop
                self.xi.move(px + (drop[0] - px) * i // 10, py + (drop[1] - py) * i // 10)
                time.sleep(0.01)
        finally:
            self.xi.button(1, False)
        self.settle(0.3)
        st = self.prog.state_after(self.xi, "the mouse let go over the reply log")
        if st["buttons"] != "0" or st["drags"] != "0":
            raise Failure(f"after the mouse was let go: buttons held {st['buttons']}, drags under way {st['drags']}")
        log_after = self.prog.text_of("Window1", "TextArea1")
        if log_after != log_before:
            raise Failure(f"the reply log went from {log_before!r} to {log_after!r}: the drag dropped its text")
        self.x.focus(about)
        self.settle(0.15)
        self.one_stop("d", "d after the drag")

    def log_spot_beside(self, about):
        """A point of the reply log that the About window does not cover, on the screen."""
        lx, ly, lw, lh = self.prog.controls[("Window1", "TextArea1")]
        g, a = self.xi.geometry(self.w1), self.xi.geometry(about)
        for fx in range(1, 10):
            for fy in range(1, 10):
                sx, sy = g[0] + lx + lw * fx // 10, g[1] + ly + lh * fy // 10
                if not (a[0] <= sx < a[0] + a[2] and a[1] <= sy < a[1] + a[3]):
                    return sx, sy
        raise Failure("the About window covers the whole reply log")

    def other_keys_in_about(self, about):
        self.x.focus(about)
        for combo in ("s", "a", "A", "x", "Return"):
            self.no_stop(combo, f"{combo} with the About window in front sends nothing", seconds=0.3)
        if self.prog.caption("Window1", "ConnectButton") != "Disconnect":
            raise Failure(f"the Connect button reads {self.prog.caption('Window1', 'ConnectButton')!r}")
        if not self.x.viewable(about):
            raise Failure("the About window closed")

    def about_during_a_timed_run(self, about):
        """The timed-run window counting, the main window hidden, the About
        window in front: each stop key there stops the run as the timed-run
        window's own stop keys do."""
        self.x.focus(self.w1)
        self.click_control("Window1", "Button2", self.w1)
        self.dev.expect(STOP_LF, "the Timer button's stop line")
        w2 = self.prog.wait_line(r"window Window2 (\d+) shown", "the timed-run window shows").group(1)
        self.x.wait_viewable(w2, True, "the timed-run window")
        failures = []
        try:
            for combo in ("space", "d", "D"):
                try:
                    self.about_stops_run(about, w2, combo)
                except Failure as e:
                    failures.append(str(e))
                    self.recover()
        finally:
            self.back_to_main(w2)
        if failures:
            raise Failure(" / ".join(failures))

    def about_stops_run(self, about, w2, combo):
        what = f"{combo} in the About window during a timed run"
        self.x.focus(w2)
        self.set_seconds(w2, RUN_SECONDS)
        self.prog.skip_seen()
        self.click_control("Window2", "START_BTN", w2)
        started = self.dev.expect(MOTION_ZERO, "the timed-run START")
        self.x.focus(about)
        self.settle(1.0)
        log_before = self.prog.text_of("Window2", "TextArea1")
        got, ms = self.stop_after(lambda: self.key(combo), STOP)
        st = self.prog.state(f"after {what}")
        log_after = self.prog.text_of("Window2", "TextArea1")
        added = log_after[len(log_before):] if log_after.startswith(log_before) else None
        problems = []
        if got != STOP or ms is None:
            problems.append(f"expected exactly the timed-run stop line {STOP!r} within {STOP_BOUND * 1000:.0f} ms, "
                            f"got {got!r}" + (f" ({ms} ms)" if ms is not None else ""))
        if added is None or not LOG_STOP_LINE.fullmatch(added):
            problems.append(f"the run log should have gained one stop line; it went from ...{log_before[-60:]!r} "
                            f"to ...{log_after[-80:]!r}")
        if "Window2/STOP_BTN" not in st["disabled"].split(","):
            problems.append(f"the timed-run STOP button is still enabled (disabled: {st['disabled']})")
        # The run would have stopped RUN_SECONDS + 1 s after START.
        due = started + RUN_SECONDS + 1
        later = self.drain(max(0.0, due + 0.5 - time.monotonic()))
        if later:
            problems.append(f"{later!r} reached the device later, by {due + 0.5 - started:.1f} s after START "
                            "(the run went on counting)")
        if problems:
            raise Failure(f"{what}: " + "; ".join(problems))

    def set_seconds(self, w2, n):
        """The countdown set to 00:00:0n by its seconds' + and - buttons."""
        for _ in range(12):
            digits = self.prog.state("the countdown's digits")["digits"]
            if digits == f"00000{n}":
                return
            if digits[:5] != "00000":
                raise Failure(f"the countdown shows {digits}, more than seconds")
            self.click_control("Window2", "SECBTN2UP" if int(digits[5]) < n else "SECBTN2DWN", w2)
            self.settle(0.1)
        raise Failure(f"the countdown cannot be set to {n} s")

    # --------------------------------------------------------- the road

    def run(self):
        self.w1 = self.prog.wait_line(r"window Window1 (\d+) shown", "main window shown").group(1)
        self.prog.wait_line(r"devices 1 0 ttyE2E0", "the device list poll shows ttyE2E0")
        self.connect()

        for title in ("Edit", "File", "Help"):
            self.step(f"{title} opened by a click, closed by Escape, then Space",
                      lambda t=title: self.menu_then_escape(t))
        self.step("Alt+E, Escape, then Space", self.alt_e_then_escape)
        self.step("a lone Alt, then Space twice", self.lone_alt)
        self.step("Space with a menu open", self.space_in_open_menu)
        for combo in ("d", "D"):
            self.step(f"{combo} with the Edit menu open and Delete greyed",
                      lambda c=combo: self.d_in_edit_menu_greyed(c))
        self.step("d with the Edit menu open and Delete offered", self.d_deletes_in_edit_menu)
        self.step("d with the File menu open", self.d_in_file_menu)
        self.step("Edit > Select All chosen, then Space", self.item_chosen)
        self.step("a menu closed by a click elsewhere, then Space", self.click_elsewhere)
        self.step("the Edit menu with a hung clipboard owner", self.edit_menu_with_hung_clipboard)
        self.step("context menus with a hung clipboard owner", self.context_menus_with_hung_clipboard)

        w2 = self.timed_run_window()
        self.step("Space twice after the timed-run STOP button", lambda: self.stop_keys_after_stop_button(w2))
        self.back_to_main(w2)

        about = self.open_about()
        self.step("Space, d and D with the About window in front", lambda: self.stop_keys_in_about(about))
        self.step("a stop key during a drag in the About window", lambda: self.stop_key_during_a_drag_in_about(about))
        self.step("other keys with the About window in front", lambda: self.other_keys_in_about(about))
        self.step("Space, d and D in the About window during a timed run",
                  lambda: self.about_during_a_timed_run(about))
        self.xi.focus(about)  # in front of the main window again
        self.click_control("About_Win", "Exit_Btn", about)
        self.x.wait_viewable(about, False, "the About window closed by its Exit button")

        self.quit_by_file_exit()
        self.verdict()


def stop_keys(x, prog, dev):
    Session(x, prog, dev).run()


if __name__ == "__main__":
    sys.exit(main(stop_keys, __doc__))
