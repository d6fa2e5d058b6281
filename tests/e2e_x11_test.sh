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
exec bash "$(dirname "${BASH_SOURCE[0]}")/e2e/run.sh" drive.py e2e-artifacts "$@"
