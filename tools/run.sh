#!/usr/bin/env bash
# Installs what is needed, builds Mirvalet and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh run
# The spreadsheet reader the build embeds, as package-lock.json pins it.
npm ci --no-audit --no-fund
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DMIRVALET_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)" --target mirvalet
exec ./build/mirvalet
