#!/usr/bin/env bash
# Renders the three windows as a new operator first sees them (the
# render_windows program) and checks the pictures: window1.png, window2.png
# and about.png exist, are PNG files, and have the windows' sizes: the main
# window 1000 wide and 600 high plus its menu bar, the timed-run window
# 1000 x 600, the About window 600 x 400.
#
# Usage: tests/screenshots_test.sh [BUILD_DIR [OUT_DIR]]
#   BUILD_DIR  the build tree whose bin/ holds render_windows (default:
#              $KELMORA_BUILD_DIR, else the build tree ctest runs this from)
#   OUT_DIR    where the pictures are kept (default: a temporary directory,
#              removed afterwards)
# Exit status 0 means every check passed.
set -euo pipefail

build="${1:-${KELMORA_BUILD_DIR:-}}"
if [[ -z "$build" ]]; then
    # ctest runs script tests from <build>/tests.
    for candidate in .. .; do
        if [[ -x "$candidate/bin/render_windows" ]]; then
            build="$candidate"
            break
        fi
    done
fi
renderer="${build:-.}/bin/render_windows"
if [[ ! -x "$renderer" ]]; then
    echo "FAIL: render_windows not found (give the build directory as the first argument)" >&2
    exit 1
fi

out="${2:-}"
if [[ -z "$out" ]]; then
    out="$(mktemp -d)"
    trap 'rm -rf "$out"' EXIT
fi
mkdir -p "$out"
rm -f "$out/window1.png" "$out/window2.png" "$out/about.png"

# One pixel per point, whatever the caller's display settings.
QT_QPA_PLATFORM=offscreen QT_SCALE_FACTOR=1 QT_ENABLE_HIGHDPI_SCALING=0 \
    timeout 120 "$renderer" "$out" >/dev/null 2>"$out/render.log" || {
    echo "FAIL: render_windows exited with status $?" >&2
    cat "$out/render.log" >&2
    exit 1
}
rm -f "$out/render.log"

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# Width and height from a PNG file's header chunk ("W H"), or nothing.
png_size() {
    local file=$1 sig
    sig=$(od -An -tx1 -N8 "$file" | tr -d ' \n')
    [[ "$sig" == "89504e470d0a1a0a" ]] || return 0
    local -a b
    read -r -a b <<<"$(od -An -tu1 -j16 -N8 "$file" | tr -s ' \n' ' ')"
    echo "$(((b[0] << 24) | (b[1] << 16) | (b[2] << 8) | b[3])) $(((b[4] << 24) | (b[5] << 16) | (b[6] << 8) | b[7]))"
}

# check NAME WIDTH MIN_HEIGHT MAX_HEIGHT
check() {
    local file="$out/$1" size w h
    if [[ ! -s "$file" ]]; then
        fail "$1 was not written"
        return
    fi
    size=$(png_size "$file")
    if [[ -z "$size" ]]; then
        fail "$1 is not a PNG file"
        return
    fi
    read -r w h <<<"$size"
    if [[ "$w" -ne "$2" || "$h" -lt "$3" || "$h" -gt "$4" ]]; then
        fail "$1 is ${w}x${h}, expected $2 wide and $3 to $4 high"
        return
    fi
    echo "ok: $1 ${w}x${h}"
}

check window1.png 1000 601 700   # the content area and the menu bar above it
check window2.png 1000 600 600
check about.png 600 400 400

if ((failures > 0)); then
    exit 1
fi
echo "screenshots: all checks passed"
