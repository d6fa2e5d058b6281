#!/usr/bin/env bash
# Installs what building and testing Kelmora needs on Debian 12.
# Runs apt-get as root, through sudo when the caller is not root.
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  clang-format
  qt6-base-dev qt6-serialport-dev
  libxcb1-dev libx11-dev
  fonts-liberation
  binutils-mingw-w64-x86-64
  xvfb xdotool x11-utils x11-apps x11-xkb-utils
  python3
)

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
else
  as_root=(sudo)
fi

echo "== setting up: apt-get update"
"${as_root[@]}" apt-get update -qq
echo "== installing what is missing"
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${packages[@]}" >/dev/null
