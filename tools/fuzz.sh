#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time.
# Usage: tools/fuzz.sh [seconds per target]
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${1:-60}
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DMIRVALET_FUZZ=ON -DMIRVALET_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j"$(nproc)" > build-fuzz.log 2>&1 || { tail -40 build-fuzz.log; exit 1; }
for f in build-fuzz/fuzz/*_fuzz; do
  [[ -x $f ]] || continue
  name=$(basename "$f")
  corpus=$(mktemp -d)
  flags=() seeds=()
  [[ -f fuzz/${name%_fuzz}.dict ]] && flags=(-dict="fuzz/${name%_fuzz}.dict")
  [[ -d fuzz/corpus_${name%_fuzz} ]] && seeds=("fuzz/corpus_${name%_fuzz}")
  echo "fuzzing $name for ${secs}s"
  "$f" -max_total_time="$secs" "${flags[@]}" "$corpus" "${seeds[@]}" > "$corpus.log" 2>&1 || { tail -40 "$corpus.log"; exit 1; }
  grep -E '^Done [0-9]+ runs' "$corpus.log" || true
  rm -rf "$corpus" "$corpus.log"
done
