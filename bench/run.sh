#!/usr/bin/env bash
# Benchmarks: builds a Release build in build/bench and prints figures.
#
#   bash bench/run.sh
#
# Runs every benchmark program there is (bench/bench_*.cpp), then the start-up
# comparison with CuteCom (a peer serial terminal, installed from Debian when
# it is missing, used only as a yardstick). The GUI parts run on an Xvfb
# display of their own. Takes a few minutes: some parts measure a minute.
#
# Settings (environment):
#   KELMORA_BENCH_SECONDS   idle measurement of the main window, s (default 60)
#   KELMORA_BENCH_LAUNCHES  launches per program for start-up (default 10)
#   KELMORA_BENCH_FLOOD_SECONDS  length of each flood of the reply log, s
#                           (default 60)
#
# Figures only: no number makes this fail. A part that cannot run is skipped
# with a note; the exit status is 0 unless the build itself is impossible.
set -uo pipefail

top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="$top/build/bench"
seconds="${KELMORA_BENCH_SECONDS:-60}"
launches="${KELMORA_BENCH_LAUNCHES:-10}"
jobs="$(nproc)"

section() { printf '\n== %s\n' "$*"; }
note() { printf '   note: %s\n' "$*"; }

if [ "$(id -u)" -eq 0 ]; then as_root=(); else as_root=(sudo); fi

work="$(mktemp -d)"
xvfb_pid=""
cleanup() {
    if [ -n "$xvfb_pid" ] && kill -0 "$xvfb_pid" 2>/dev/null; then
        kill "$xvfb_pid" 2>/dev/null
        wait "$xvfb_pid" 2>/dev/null
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

section "machine"
echo "   $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), $(nproc) cores," \
     "$(awk '/MemTotal/ {printf "%.1f GiB", $2 / 1048576}' /proc/meminfo)"
echo "   $(uname -sr); Qt $(pkg-config --modversion Qt6Core 2>/dev/null || echo '?'); $(date -u '+%F %T UTC')"

# ------------------------------------------------------------------- tools
section "tools"
for tool in cmake Xvfb python3; do
    command -v "$tool" >/dev/null 2>&1 || note "$tool is missing: run scripts/setup.sh first"
done
if ! command -v cutecom >/dev/null 2>&1; then
    echo "   installing cutecom (the start-up yardstick)"
    if ! { "${as_root[@]}" apt-get update -qq &&
           DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends cutecom; \
         } >"$work/apt.log" 2>&1; then
        sed 's/^/   apt: /' "$work/apt.log" | tail -5
        note "cutecom could not be installed; the comparison is skipped"
    fi
fi
command -v cutecom >/dev/null 2>&1 && echo "   cutecom $(dpkg-query -W -f='${Version}' cutecom 2>/dev/null)"

# ------------------------------------------------------------------- build
section "build (Release, $dir)"
if ! cmake -S "$top" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DKELMORA_BUILD_TESTS=ON -DKELMORA_BUILD_BENCH=ON \
        >"$work/configure.log" 2>&1; then
    cat "$work/configure.log"
    echo "   the build could not be configured"
    exit 1
fi
benches=()
for src in "$top"/bench/bench_*.cpp; do
    [ -e "$src" ] && benches+=("$(basename "$src" .cpp)")
done
# Build only what is measured (a test that does not compile is no reason to
# measure nothing); one target at a time when the whole set fails.
if ! cmake --build "$dir" -j"$jobs" --target Kelmora2 "${benches[@]}" >"$work/build.log" 2>&1; then
    for target in Kelmora2 "${benches[@]}"; do
        if ! cmake --build "$dir" -j"$jobs" --target "$target" >"$work/build-$target.log" 2>&1; then
            note "$target does not build; skipped ($(grep -m1 -E 'error' "$work/build-$target.log"))"
        fi
    done
fi
echo "   built: $(cd "$dir/bin" 2>/dev/null && ls Kelmora2 bench_* 2>/dev/null | tr '\n' ' ')"
if [ ! -x "$dir/bin/Kelmora2" ]; then
    echo "   Kelmora2 does not build; nothing to measure"
    exit 1
fi

# ---------------------------------------------------------- an X display
display=""
if command -v Xvfb >/dev/null 2>&1; then
    Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp >"$work/display" 2>"$work/xvfb.log" &
    xvfb_pid=$!
    for _ in $(seq 200); do
        [ -s "$work/display" ] && break
        sleep 0.05
    done
    [ -s "$work/display" ] && display=":$(tr -d '[:space:]' <"$work/display")"
fi
[ -n "$display" ] || note "no X display (Xvfb did not start); the parts that need one are skipped"

# Runs one benchmark program; never stops the run.
run_bench() {
    local name=$1 platform=$2; shift 2
    section "$name $* (QT_QPA_PLATFORM=$platform)"
    if [ ! -x "$dir/bin/$name" ]; then
        if [ -e "$top/bench/$name.cpp" ]; then note "$name did not build; skipped"
        else note "$name is not written yet (bench/$name.cpp); skipped"; fi
        return
    fi
    if [ "$platform" = xcb ] && [ -z "$display" ]; then
        note "needs an X display; skipped"
        return
    fi
    local status=0
    (cd "$work" && env QT_QPA_PLATFORM="$platform" ${display:+DISPLAY=$display} NO_AT_BRIDGE=1 \
        QT_LOGGING_RULES="qt.qpa.*=false" timeout 1200 "$dir/bin/$name" "$@" 2>"$work/$name.err") || status=$?
    grep -v -E 'XDG_RUNTIME_DIR|does not support raise' "$work/$name.err" | sed 's/^/   stderr: /'
    [ "$status" -eq 0 ] || note "$name ended with status $status"
}

# ------------------------------------------------------ benchmark programs
run_bench bench_mainroad offscreen
run_bench bench_timed_run offscreen
run_bench bench_idle_poll xcb "$seconds"
run_bench bench_log_flood offscreen
for src in "$top"/bench/bench_*.cpp; do
    name="$(basename "$src" .cpp)"
    case "$name" in bench_mainroad | bench_timed_run | bench_idle_poll | bench_log_flood) ;; *) run_bench "$name" offscreen ;; esac
done

# ------------------------------------------------------------- start-up
section "start-up (QT_QPA_PLATFORM=xcb, Xvfb, no window manager)"
if [ -z "$display" ]; then
    note "needs an X display; skipped"
else
    programs=("Kelmora2=$dir/bin/Kelmora2")
    if command -v cutecom >/dev/null 2>&1; then
        programs+=("CuteCom=$(command -v cutecom)")
    else
        note "cutecom is not installed; Kelmora2 alone"
    fi
    (cd "$work" && env DISPLAY="$display" QT_QPA_PLATFORM=xcb NO_AT_BRIDGE=1 HOME="$work" \
        python3 "$top/bench/bench_startup.py" --launches "$launches" "${programs[@]}") ||
        note "the start-up measurement ended with status $?"
fi

section "done"
exit 0
