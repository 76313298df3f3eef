#!/usr/bin/env bash
# Installs what building, running and testing Mirvalet need on Debian 12.
# Usage: tools/deps.sh run|test   (as root, or as a user with sudo)
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive

run_pkgs=(cmake make g++ libboost-dev nlohmann-json3-dev zlib1g-dev libcurl4-openssl-dev libssl-dev
          python3-fonttools python3-brotli
          ca-certificates chromium chromium-l10n fonts-liberation2 culmus fonts-dejavu-core xdg-utils)
test_pkgs=(libgtest-dev libbenchmark-dev clang libclang-rt-14-dev openssl
           g++-mingw-w64-x86-64-posix libz-mingw-w64-dev binutils-mingw-w64-x86-64
           wine wine64 xvfb xauth poppler-utils curl dbus fonts-noto-color-emoji locales libc-l10n
           libreoffice-calc libreoffice-writer python3-docx
           dpkg-dev desktop-file-utils iproute2)

pkgs=("${run_pkgs[@]}")
if [[ "${1:-run}" == test ]]; then
  pkgs+=("${test_pkgs[@]}")
fi
# Both modes need npm: the build embeds the spreadsheet reader that `npm ci`
# puts into node_modules (and the page tests need Node 18 or later).
# Debian's are used when none is on PATH.
command -v node >/dev/null 2>&1 || pkgs+=(nodejs)
command -v npm >/dev/null 2>&1 || pkgs+=(npm)

missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=()
  [[ $(id -u) -ne 0 ]] && sudo=(sudo)
  "${sudo[@]}" apt-get update -q
  "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
