#!/usr/bin/env bash
# Installs a build into a temporary prefix and checks the installed tree: the
# program, the logo among its resource files, the desktop entry and the
# icons, each the same as in the source tree. The program carries its icons
# but no image data of the logo: it reads the logo at run time from its
# resource files, <executable dir>/../share/kelmora2 in the usual layout.
#
# Then the tree is moved to another prefix, and copies of the About tests run
# from <prefix>/bin, so that the program's own lookup works on the installed
# layout: the About window shows the installed logo, and later About windows
# do not read it again; with the file missing (then unreadable) the window
# opens with an empty logo area and the next About window tries the file
# again, which shows once it is back; and with the installed logo gone,
# nothing else supplies it.
#
# Last, a build configured to install the program in lib/kelmora2 rather than
# bin: installed and moved, it finds the logo in share/kelmora2.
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
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
prefix="$work/installed"

"$CMAKE" --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || {
    cat "$work/install.log" >&2
    fail "cmake --install failed"
}

logo="share/kelmora2/CorvalenLogo2019460_112.png"
[[ -f "$prefix/bin/Kelmora2" && -x "$prefix/bin/Kelmora2" ]] || fail "bin/Kelmora2 missing or not executable"
[[ -f "$prefix/$logo" ]] || fail "$logo missing"
cmp -s "$prefix/$logo" "$src_dir/resources/${logo##*/}" || fail "$logo differs from the source tree's"
desktop="$prefix/share/applications/kelmora2.desktop"
[[ -f "$desktop" ]] || fail "share/applications/kelmora2.desktop missing"
grep -qx 'Exec=Kelmora2' "$desktop" || fail "the desktop entry does not start Kelmora2"
grep -qx 'Icon=kelmora2' "$desktop" || fail "the desktop entry does not name the kelmora2 icon"
icons=()
for size in 16 32 48 64 128 256; do
    icon="share/icons/hicolor/${size}x${size}/apps/kelmora2.png"
    [[ -f "$prefix/$icon" ]] || fail "$icon missing"
    cmp -s "$prefix/$icon" "$src_dir/resources/${icon#share/}" || fail "$icon differs from the source tree's"
    icons+=("$src_dir/resources/${icon#share/}")
done

# The executable carries every icon, byte for byte (the window icon when the
# desktop's icon theme has none), and no other picture: neither the logo
# file nor any PNG image that is not one of the icons.
python3 - "$prefix/bin/Kelmora2" "$src_dir/resources/${logo##*/}" "${icons[@]}" <<'EOF' ||
import struct
import sys

exe = open(sys.argv[1], "rb").read()
logo = open(sys.argv[2], "rb").read()
icons = {path: open(path, "rb").read() for path in sys.argv[3:]}
for path, icon in icons.items():
    if icon not in exe:
        sys.exit(f"bin/Kelmora2 does not carry {path}")
if logo in exe:
    sys.exit("bin/Kelmora2 holds the logo file")
signature = b"\x89PNG\r\n\x1a\n"
at = exe.find(signature)
while at >= 0:
    end = at + len(signature)
    while end + 8 <= len(exe):
        length, kind = struct.unpack(">I4s", exe[end:end + 8])
        end += 12 + length
        if kind == b"IEND":
            break
    if exe[at:end] not in icons.values():
        width, height = struct.unpack(">II", exe[at + 16:at + 24])
        sys.exit(f"bin/Kelmora2 holds a {width}x{height} PNG image (offset {at}) that is none of its icons")
    at = exe.find(signature, at + 1)
EOF
    fail "bin/Kelmora2 holds image data other than its icons"

# A relocated prefix: nothing of the install prefix is built into the
# program.
mv "$prefix" "$work/moved"
prefix="$work/moved"

for probe in tst_about tst_about_nologo; do
    [[ -x "$build/bin/$probe" ]] || fail "$build/bin/$probe is not built"
    cp "$build/bin/$probe" "$prefix/bin/$probe"
done
export QT_QPA_PLATFORM=offscreen
# Where the installation put the resource files, for the probes to check.
export KELMORA_EXPECTED_RESOURCES="$prefix/share/kelmora2"
# run_probe COMMAND...: runs a probe from the prefix, its output kept aside.
run_probe() {
    (cd "$prefix" && "$@" >"$work/probe.log" 2>&1)
}
probe_failed() {
    cat "$work/probe.log" >&2
    fail "$*"
}

# The logo there: found in <prefix>/share/kelmora2 and read once, drawn in
# the About window, and not read again by the next About windows.
run_probe bin/tst_about logoFoundBesideExecutable freshWindowAfterClose logoIsDrawn ||
    probe_failed "the About window does not show the installed logo from $prefix/bin"

# Missing, then unreadable, then back, within one run of the program.
run_probe env KELMORA_LOGO_TEST_IN_PLACE=1 bin/tst_about_nologo ||
    probe_failed "the About window does not follow the installed logo file"
cmp -s "$prefix/$logo" "$src_dir/resources/${logo##*/}" || fail "the probe left $logo changed"

# Without the installed logo nothing else supplies it.
rm "$prefix/$logo"
if run_probe bin/tst_about logoFoundBesideExecutable; then
    fail "the logo was found from $prefix/bin without $logo"
fi

# An installation laid out its own way: the program in lib/kelmora2, the
# resource files in share/kelmora2. The path from the one to the other is
# taken from the layout the build is configured with, so the installed
# program finds its logo there too. (A build of its own, of the program and
# the probe only, without optimisation, to be quick.)
alt_build="$work/alt-build"
alt="$work/alt"
"$CMAKE" -S "$src_dir" -B "$alt_build" -DCMAKE_BUILD_TYPE= -DKELMORA_BUILD_BENCH=OFF \
    -DCMAKE_INSTALL_BINDIR=lib/kelmora2 >"$work/alt.log" 2>&1 &&
    "$CMAKE" --build "$alt_build" --target Kelmora2 tst_about -j"$(nproc)" >>"$work/alt.log" 2>&1 &&
    "$CMAKE" --install "$alt_build" --prefix "$alt" >>"$work/alt.log" 2>&1 || {
    cat "$work/alt.log" >&2
    fail "building and installing with the program in lib/kelmora2 failed"
}
[[ -x "$alt/lib/kelmora2/Kelmora2" ]] || fail "lib/kelmora2/Kelmora2 missing in the other layout"
[[ -f "$alt/$logo" ]] || fail "$logo missing in the other layout"
[[ ! -e "$alt/bin" && ! -e "$alt/lib/share" ]] || fail "the other layout installed into bin/ or lib/share/"
cp "$alt_build/lib/kelmora2/tst_about" "$alt/lib/kelmora2/tst_about"
mv "$alt" "$work/alt-moved"
alt="$work/alt-moved"
(cd "$alt" && KELMORA_EXPECTED_RESOURCES="$alt/share/kelmora2" \
    lib/kelmora2/tst_about logoFoundBesideExecutable logoIsDrawn >"$work/probe.log" 2>&1) ||
    probe_failed "the About window does not show the logo installed with the program in lib/kelmora2"

echo "install_test: OK"
echo "  installed into a temporary prefix: bin/Kelmora2, $logo,"
echo "  share/applications/kelmora2.desktop, hicolor icons 16..256"
echo "  bin/Kelmora2 carries the icons and no logo; from a moved prefix the"
echo "  About window shows the installed logo, read once, opens without it"
echo "  while it is missing and shows it once it is back"
echo "  installed with the program in lib/kelmora2, it finds the logo in"
echo "  share/kelmora2 all the same"
