#!/usr/bin/env bash
# Installs what is needed and runs every test: unit, integration, page and
# browser tests on Linux; the Windows build, its unit tests and the integration
# suites against it under Wine; and
# a bounded run of each fuzzer.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
bash tools/deps.sh test
[[ -f package-lock.json ]] && npm ci --no-audit --no-fund

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$jobs"
bash tools/netns.sh ctest --test-dir build --output-on-failure -j"$jobs" --timeout 900

bash tools/windows.sh

bash tools/fuzz.sh "${FUZZ_SECONDS:-60}"
echo "All tests passed."
