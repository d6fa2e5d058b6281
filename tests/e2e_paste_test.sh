#!/usr/bin/env bash
# Pastes from an empty clipboard and an empty selection into the reply log
# and the timed-run log under a real X server (middle click, Ctrl+V,
# Edit > Paste; once during a timed run), and Edit > Paste of text another X
# program offers on the clipboard, which the reply log must then hold
# exactly: the program lives and the timed run still stops the device within
# 250 ms of the countdown's due time. Artifacts: <build dir>/e2e-paste-artifacts.
#
# Usage: tests/e2e_paste_test.sh [BUILD_DIR]
exec bash "$(dirname "${BASH_SOURCE[0]}")/e2e/run.sh" paste.py e2e-paste-artifacts "$@"
