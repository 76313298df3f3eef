#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time.
# Usage: tools/fuzz.sh [seconds per target]
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${1:-60}
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DMIRVALET_FUZZ=ON -DMIRVALET_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j"$(nproc)"
for f in build-fuzz/fuzz/*_fuzz; do
  [[ -x $f ]] || continue
  name=$(basename "$f")
  corpus=$(mktemp -d)
  seeds=()
  [[ -d fuzz/corpus_${name%_fuzz} ]] && seeds=("fuzz/corpus_${name%_fuzz}")
  echo "fuzzing $name for ${secs}s"
  "$f" -max_total_time="$secs" -print_final_stats=0 "$corpus" "${seeds[@]}" 2>&1 | tail -3
  rm -rf "$corpus"
done
