#!/usr/bin/env bash
# Installs a build into a temporary prefix and checks the installed tree: the
# program, the logo among its resource files, the desktop entry and the
# icons. Then it runs a copy of tst_about from <prefix>/bin to show that the
# program's lookup (<executable dir>/../share/kelmora2) finds the logo in the
# installed tree, and that the same check fails once the logo is gone.
#
# Usage: tests/install_test.sh [BUILD_DIR]
#   BUILD_DIR is the CMake build directory (default: $KELMORA_BUILD_DIR,
#   which CTest sets, else the first directory holding CMakeCache.txt at or
#   above the current one).
# Exit status 0 means every check passed.
set -euo pipefail

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

if [[ $# -ge 1 ]]; then
    build="$(cd "$1" && pwd)"
elif [[ -n "${KELMORA_BUILD_DIR:-}" ]]; then
    build="$(cd "$KELMORA_BUILD_DIR" && pwd)"
else
    build="$PWD"
    while [[ ! -f "$build/CMakeCache.txt" && "$build" != / ]]; do
        build="$(dirname "$build")"
    done
fi
[[ -f "$build/CMakeCache.txt" ]] || fail "no CMake build directory found (pass it as the first argument)"
[[ -x "$build/bin/Kelmora2" ]] || fail "$build/bin/Kelmora2 is not built"

CMAKE="${CMAKE:-cmake}"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT

"$CMAKE" --install "$build" --prefix "$prefix" >"$prefix.log" 2>&1 || {
    cat "$prefix.log" >&2
    rm -f "$prefix.log"
    fail "cmake --install failed"
}
rm -f "$prefix.log"

logo="share/kelmora2/CorvalenLogo2019460_112.png"
[[ -f "$prefix/bin/Kelmora2" && -x "$prefix/bin/Kelmora2" ]] || fail "bin/Kelmora2 missing or not executable"
[[ -f "$prefix/$logo" ]] || fail "$logo missing"
cmp -s "$prefix/$logo" "$build/$logo" || fail "$logo differs from the build tree's copy"
desktop="$prefix/share/applications/kelmora2.desktop"
[[ -f "$desktop" ]] || fail "share/applications/kelmora2.desktop missing"
grep -qx 'Exec=Kelmora2' "$desktop" || fail "the desktop entry does not start Kelmora2"
grep -qx 'Icon=kelmora2' "$desktop" || fail "the desktop entry does not name the kelmora2 icon"
for size in 16 32 48 64 128 256; do
    icon="share/icons/hicolor/${size}x${size}/apps/kelmora2.png"
    [[ -f "$prefix/$icon" ]] || fail "$icon missing"
done
# The executable carries no image data of its own: the logo is read at run
# time.
if LC_ALL=C grep -q $'\x89PNG' "$prefix/bin/Kelmora2"; then
    fail "bin/Kelmora2 embeds a PNG image"
fi

# The lookup from an installed tree: a copy of the About test run from
# <prefix>/bin finds the logo in <prefix>/share/kelmora2 only.
probe="$build/bin/tst_about"
[[ -x "$probe" ]] || fail "$probe is not built"
cp "$probe" "$prefix/bin/tst_about"
export QT_QPA_PLATFORM=offscreen
run_probe() {
    (cd "$prefix" && "$prefix/bin/tst_about" logoFoundBesideExecutable >"$prefix/probe.log" 2>&1)
}
run_probe || {
    cat "$prefix/probe.log" >&2
    fail "the installed tree's logo was not found from $prefix/bin"
}
rm "$prefix/$logo"
if run_probe; then
    fail "the lookup check passed without the installed logo"
fi

echo "install_test: OK"
echo "  installed into a temporary prefix: bin/Kelmora2, $logo,"
echo "  share/applications/kelmora2.desktop, hicolor icons 16..256"
echo "  the logo is found from <prefix>/bin and missed once removed"
