#!/usr/bin/env bash
# Runs tst_clipboard under a real X server of its own (Xvfb on a free
# display), where the paste asks other X clients for their text: owners that
# answer in one property or in INCR parts, with STRING only, or never; the
# figures it prints (large texts, the longest hold of the window's thread)
# land in the test's output.
#
# Usage: tests/clipboard_x11_test.sh [BUILD_DIR [TEST FUNCTION...]]
# (BUILD_DIR defaults to $KELMORA_BUILD_DIR; the test functions, as Qt Test
# takes them, pick some of the tests.)
set -euo pipefail

build="${1:-${KELMORA_BUILD_DIR:-}}"
if [[ -z "$build" ]]; then
    echo "FAIL: no build directory (pass it or set KELMORA_BUILD_DIR)" >&2
    exit 1
fi
program="$build/bin/tst_clipboard"
if [[ ! -x "$program" || ! -x "$build/bin/paste_at_quit" ]]; then
    echo "FAIL: $program or paste_at_quit not built" >&2
    exit 1
fi
if ! command -v Xvfb >/dev/null 2>&1; then
    echo "FAIL: Xvfb not found (scripts/setup.sh installs it)" >&2
    exit 1
fi

# Xvfb picks a free display itself and writes its number to the pipe.
work=$(mktemp -d)
xvfb=""
cleanup() {
    if [[ -n "$xvfb" ]]; then
        kill "$xvfb" 2>/dev/null || true
        wait "$xvfb" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP

mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
display=""
if ! read -r -t 20 display <"$work/display" || [[ -z "$display" ]]; then
    echo "FAIL: Xvfb did not start:" >&2
    cat "$work/xvfb.log" >&2
    exit 1
fi
echo "Xvfb on :$display"

env -u WAYLAND_DISPLAY DISPLAY=":$display" QT_QPA_PLATFORM=xcb NO_AT_BRIDGE=1 \
    QT_LOGGING_RULES="qt.qpa.*=false" "$program" -maxwarnings 0 "${@:2}"
