#!/usr/bin/env bash
# Installs what is needed and runs every test: unit, integration, page and
# browser tests on Linux; the Windows build, its unit tests and the integration
# suites against it under Wine; and
# a bounded run of each fuzzer.
#
# Usage: tools/test.sh          everything above
#        tools/test.sh quick    the Linux tests only (every ctest test: unit,
#                               page-engine, integration and browser), without
#                               the Windows build, Wine or the fuzzers: a loop
#                               of minutes while changing the code
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-all}
case $mode in
  all | quick) ;;
  *) echo "usage: tools/test.sh [quick]" >&2; exit 2 ;;
esac
jobs=$(nproc)
bash tools/deps.sh test
[[ -f package-lock.json ]] && npm ci --no-audit --no-fund

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$jobs"
bash tools/netns.sh ctest --test-dir build --output-on-failure -j"$jobs" --timeout 900

if [[ $mode == quick ]]; then
  echo "The Linux tests passed (not run: the Windows build, Wine and the fuzzers)."
  exit 0
fi

bash tools/windows.sh

bash tools/fuzz.sh "${FUZZ_SECONDS:-60}"
echo "All tests passed."
