#!/usr/bin/env bash
# Where the keyboard is, and the stop keys there, under a real X server: a
# click on a log's scroll bar or a dismissed context menu leaves the keyboard
# where it was; Ctrl+Space, Ctrl+d and Ctrl+Shift+d stop in both windows; a
# dead key then Space in a run-value field stops (German, French and
# US-international layouts); under a Cyrillic layout the d key types a
# letter and Space stops. Artifacts: <build dir>/e2e-keyboard-artifacts.
#
# Usage: tests/e2e_keyboard_test.sh [BUILD_DIR]
exec bash "$(dirname "${BASH_SOURCE[0]}")/e2e/run.sh" keyboard.py e2e-keyboard-artifacts "$@"
