#!/usr/bin/env bash
# A hung program owns the clipboard and the X selection under a real X
# server: after a paste on every path (Ctrl+V in a field and in the reply
# log, a middle click, Edit > Paste, the context menu's Paste) Space reaches
# the device within 0.5 s and the paste gives nothing; a timed run with a
# paste during it stops within 250 ms of its due time. Prints the figures.
# Artifacts: <build dir>/e2e-hung-clipboard-artifacts.
#
# Usage: tests/e2e_hung_clipboard_test.sh [BUILD_DIR]
exec bash "$(dirname "${BASH_SOURCE[0]}")/e2e/run.sh" hung_clipboard.py e2e-hung-clipboard-artifacts "$@"
