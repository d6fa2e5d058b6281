#!/usr/bin/env bash
# The reply log under a real X server: after a 40,000-character line the
# short line that follows is in view at the bottom, a log scrolled up stays
# put, and a long paste offered by another X client neither holds the
# emergency stop nor loses a character; a 10 MB paste into a run-value field
# costs nothing. Artifacts: <build dir>/e2e-log-artifacts.
#
# Usage: tests/e2e_log_test.sh [BUILD_DIR]
exec bash "$(dirname "${BASH_SOURCE[0]}")/e2e/run.sh" log.py e2e-log-artifacts "$@"
