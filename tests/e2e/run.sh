#!/usr/bin/env bash
# Runs one end-to-end scenario under Xvfb (see xharness.py):
#   tests/e2e/run.sh SCENARIO.py ARTIFACT_FOLDER [BUILD_DIR]
# SCENARIO.py is a script of this folder; ARTIFACT_FOLDER is the name of its
# folder in the build directory. BUILD_DIR is the CMake build directory
# (default: $KELMORA_BUILD_DIR, which CTest sets). Exit status 0 means every
# check passed.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
scenario="$1"
folder="$2"
build="${3:-${KELMORA_BUILD_DIR:-}}"
if [[ -z "$build" ]]; then
    echo "FAIL: no build directory (pass it or set KELMORA_BUILD_DIR)" >&2
    exit 1
fi
build="$(cd "$build" && pwd)"
program="$build/bin/kelmora_e2e"
artifacts="$build/$folder"

for tool in Xvfb xdotool xwininfo xwd setxkbmap python3; do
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

python3 -B "$here/$scenario" "$program" "$artifacts" &
driver=$!
status=0
wait "$driver" || status=$?
driver=""
exit "$status"
