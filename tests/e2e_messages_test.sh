#!/usr/bin/env bash
# The program's message boxes under a real X server: the About window or the
# timed-run window closes as the connected device vanishes (in either order),
# or the About window closes as Connect finds no device; the program lives,
# the message box shows and closes, and the stop works after. And Space on a
# message box's OK closes it after a stop taken from an open menu.
# Artifacts: <build dir>/e2e-messages-artifacts.
#
# Usage: tests/e2e_messages_test.sh [BUILD_DIR]
exec bash "$(dirname "${BASH_SOURCE[0]}")/e2e/run.sh" messages.py e2e-messages-artifacts "$@"
