#!/usr/bin/env python3
"""The emergency stop from every state of the menus and windows, under a real X server.

    stop_keys.py PROGRAM ARTIFACT_DIR

The model: while the port is open, a stop key (Space, d or D) that reaches a
window outside a text area brings exactly one stop line to the device within
STOP_BOUND seconds, and nothing after it. Each step puts the program in one
state with real key and mouse events and then presses a stop key:

- the main window, running: each of Edit, File and Help opened by a click
  and closed by Escape; Edit opened by Alt+E and closed by Escape; a lone tap
  of Alt; a menu still open (the stop closes it); Edit open and d, which is
  the access key of its Delete item (the menu keeps it: no stop), and File
  open and d (stops); an item chosen (Edit > Select All in the command
  preview); a menu closed by a click elsewhere;
- the Edit menu, and the context menus of a run-value field and of the reply
  log, open at once while a hung program owns the clipboard (Space in a
  context menu closes it and stops);
- the timed-run window after its STOP button: two Spaces, two stop lines (the
  timed-run form, without LF), and nothing typed into the run log;
- the About window in front: Space during a drag of its selected contact
  text (the mouse held), which ends the drag and stops;
- the About window in front: Space, d and D, on its Exit button and in its
  contact text, each give the main window's stop line; other keys do nothing.

Every step runs, whatever the ones before it did; a failed step puts the
program back in a known state, and the test fails with the list of the
steps that failed. Exit status 0 means every step passed.
"""

import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from steps import EMPTY_SPOT, LOG_STOP_LINE, Steps  # noqa: E402
from xharness import STOP, WAIT, Failure, SelectionOwner, log, main  # noqa: E402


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

    def d_in_edit_menu(self):
        self.running()
        self.open_menu_by_click("Edit")
        self.no_stop("d", "d with the Edit menu open is the access key of Delete: no stop")
        if "Edit" not in self.prog.open_menus():
            raise Failure("the Edit menu closed on d")
        # Closed, the stop is the window's again.
        self.key("Escape")
        self.prog.wait_line(r"menu Edit hidden", "Escape closes the Edit menu")
        self.settle(0.15)
        self.one_stop("space", "Space after d in the Edit menu and Escape")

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
        self.click_rect(self.w1, self.screen_to_window(self.w1, self.prog.items[("Edit", "SelectAll")]), "Edit > Select All")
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
        stops."""
        self.x.focus(about)
        x, y, w, h = self.prog.controls[("About_Win", "TextArea1")]
        g = self.xi.geometry(about)
        px, py = g[0] + x + 20, g[1] + y + 10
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
            self.one_stop("space", "Space while a drag of the contact text is held")
        finally:
            self.xi.button(1, False)
        self.settle(0.15)
        self.one_stop("d", "d after the drag")

    def other_keys_in_about(self, about):
        self.x.focus(about)
        for combo in ("s", "a", "A", "x", "Return"):
            self.no_stop(combo, f"{combo} with the About window in front sends nothing", seconds=0.3)
        if self.prog.caption("Window1", "ConnectButton") != "Disconnect":
            raise Failure(f"the Connect button reads {self.prog.caption('Window1', 'ConnectButton')!r}")
        if not self.x.viewable(about):
            raise Failure("the About window closed")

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
        self.step("d with the Edit menu open (its Delete item's access key)", self.d_in_edit_menu)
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
        self.click_control("About_Win", "Exit_Btn", about)
        self.x.wait_viewable(about, False, "the About window closed by its Exit button")

        self.quit_by_file_exit()
        self.verdict()


def stop_keys(x, prog, dev):
    Session(x, prog, dev).run()


if __name__ == "__main__":
    sys.exit(main(stop_keys, __doc__))
