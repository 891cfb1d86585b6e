#!/usr/bin/env bash
# Installs what the build and the tests need, when it is missing (Debian).
set -euo pipefail

packages=(cmake ninja-build g++ clang libclang-rt-14-dev pkg-config
          libgtest-dev libbenchmark-dev zlib1g-dev libdeflate-dev libpng-dev libexpat1-dev libexif-dev
          libtiff-dev libtiff-tools libjpeg62-turbo-dev libjpeg-turbo-progs
          libimage-exiftool-perl imagemagick dpkg-dev
          chromium tidy python3-html5lib python3-distributed)
# "setup.sh windows": also the cross-compiler and wine for the Windows build
# and its tests (scripts/build-windows.sh).
if [ "${1:-}" = windows ]; then
  packages+=(g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 wine wine64)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
fi
