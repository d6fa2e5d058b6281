#!/usr/bin/env bash
# Sets up, builds and launches the Kelmora console.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

bash "$top/scripts/setup.sh"
cmake -S "$top" -B "$top/build/release" -DCMAKE_BUILD_TYPE=Release -DKELMORA_BUILD_TESTS=OFF -DKELMORA_BUILD_BENCH=OFF >/dev/null
cmake --build "$top/build/release" -j"$(nproc)"
exec "$top/build/release/bin/Kelmora2"
