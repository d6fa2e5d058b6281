#!/usr/bin/env bash
# Installs a build into a temporary prefix and checks the installed tree: the
# program, the logo among its resource files, the desktop entry and the
# icons, each the same as in the source tree. The program carries the logo and
# the icons built in, so it needs none of the installed files: a copy of
# tst_about run from <prefix>/bin finds the logo once <prefix>/share is gone.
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
src_dir="$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")"
[[ -d "$src_dir/resources" ]] || fail "no source tree for $build"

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
cmp -s "$prefix/$logo" "$src_dir/resources/${logo##*/}" || fail "$logo differs from the source tree's"
desktop="$prefix/share/applications/kelmora2.desktop"
[[ -f "$desktop" ]] || fail "share/applications/kelmora2.desktop missing"
grep -qx 'Exec=Kelmora2' "$desktop" || fail "the desktop entry does not start Kelmora2"
grep -qx 'Icon=kelmora2' "$desktop" || fail "the desktop entry does not name the kelmora2 icon"
pictures=("resources/${logo##*/}")
for size in 16 32 48 64 128 256; do
    icon="share/icons/hicolor/${size}x${size}/apps/kelmora2.png"
    [[ -f "$prefix/$icon" ]] || fail "$icon missing"
    cmp -s "$prefix/$icon" "$src_dir/resources/${icon#share/}" || fail "$icon differs from the source tree's"
    pictures+=("resources/${icon#share/}")
done
# The executable carries the logo and every icon, byte for byte.
for picture in "${pictures[@]}"; do
    python3 -c 'import sys; sys.exit(open(sys.argv[1], "rb").read() not in open(sys.argv[2], "rb").read())' \
        "$src_dir/$picture" "$prefix/bin/Kelmora2" || fail "bin/Kelmora2 does not carry $picture"
done

# The lookup from an installed tree without its share/ folder: a copy of the
# About test run from <prefix>/bin finds the logo built into the program.
probe="$build/bin/tst_about"
[[ -x "$probe" ]] || fail "$probe is not built"
cp "$probe" "$prefix/bin/tst_about"
rm -r "$prefix/share"
export QT_QPA_PLATFORM=offscreen
(cd "$prefix" && "$prefix/bin/tst_about" logoBuiltIntoProgram >"$prefix/probe.log" 2>&1) || {
    cat "$prefix/probe.log" >&2
    fail "the logo was not found from $prefix/bin without $prefix/share"
}

echo "install_test: OK"
echo "  installed into a temporary prefix: bin/Kelmora2, $logo,"
echo "  share/applications/kelmora2.desktop, hicolor icons 16..256"
echo "  bin/Kelmora2 carries the logo and the icons; the logo is found from"
echo "  <prefix>/bin without <prefix>/share"
