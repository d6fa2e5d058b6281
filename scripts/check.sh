#!/usr/bin/env bash
# Sets up, builds and runs every test headless: once in a plain build and
# once in an AddressSanitizer + UndefinedBehaviorSanitizer build.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc)

bash "$top/scripts/setup.sh"

# The sources are laid out as .clang-format says (scripts/format_check.sh).
echo "== format"
bash "$top/scripts/format_check.sh"

export QT_QPA_PLATFORM=offscreen

run_suite() {
  local name=$1; shift
  local dir="$top/build/$name"
  echo "== $name: configure and build"
  cmake -S "$top" -B "$dir" "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
  echo "== $name: tests"
  ctest --test-dir "$dir" --output-on-failure -j4 --timeout 600
}

run_suite plain -DCMAKE_BUILD_TYPE=RelWithDebInfo

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=0"
export LSAN_OPTIONS="suppressions=$top/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
run_suite sanitize -DCMAKE_BUILD_TYPE=Debug -DKELMORA_SANITIZE=ON -DKELMORA_BUILD_BENCH=OFF

echo "== all tests passed (plain and sanitizer builds)"
