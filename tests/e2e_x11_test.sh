#!/usr/bin/env bash
# End-to-end under a real X server: the program (test build kelmora_e2e) runs
# under Xvfb and is driven with real key and mouse events through xdotool; a
# pseudo-terminal plays the device and every byte the program sends is
# checked there. Screenshots of each window and the byte transcript are left
# in <build dir>/e2e-artifacts.
#
# Usage: tests/e2e_x11_test.sh [BUILD_DIR]
#   BUILD_DIR: the CMake build directory (default: $KELMORA_BUILD_DIR, which
#   CTest sets). Exit status 0 means every check passed.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="${1:-${KELMORA_BUILD_DIR:-}}"
if [[ -z "$build" ]]; then
    echo "FAIL: no build directory (pass it or set KELMORA_BUILD_DIR)" >&2
    exit 1
fi
build="$(cd "$build" && pwd)"
program="$build/bin/kelmora_e2e"
artifacts="$build/e2e-artifacts"

for tool in Xvfb xdotool xwininfo xwd python3; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "FAIL: $tool not found (scripts/setup.sh installs it)" >&2
        exit 1
    fi
done
if [[ ! -x "$program" ]]; then
    echo "FAIL: $program not built" >&2
    exit 1
fi

# The driver ends Xvfb and the program on every way out, and they die with it
# when it is killed; if this script is stopped, the driver goes too.
driver=""
cleanup() {
    if [[ -n "$driver" ]] && kill -0 "$driver" 2>/dev/null; then
        kill -TERM "$driver" 2>/dev/null || true
        wait "$driver" 2>/dev/null || true
    fi
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP

python3 "$here/e2e/drive.py" "$program" "$artifacts" &
driver=$!
status=0
wait "$driver" || status=$?
driver=""
exit "$status"
