#!/usr/bin/env bash
# The emergency stop from every state of the menus and windows under a real
# X server: after a menu closed in any way or a lone Alt, with a menu open,
# in the timed-run window after its STOP button, with the About window in
# front; and the Edit menu opens at once while a hung program owns the
# clipboard. Artifacts: <build dir>/e2e-stop-keys-artifacts.
#
# Usage: tests/e2e_stop_keys_test.sh [BUILD_DIR]
exec bash "$(dirname "${BASH_SOURCE[0]}")/e2e/run.sh" stop_keys.py e2e-stop-keys-artifacts "$@"
