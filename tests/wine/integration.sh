#!/usr/bin/env bash
# Runs the Windows units' own tests and the first-start, storage, file-endpoint and spine
# integration suites against Mirvalet.exe under Wine, in one Wine prefix.
# The suites are the Linux ones; tests/integration/target.mjs holds what
# differs. Skips (exit 0) with the reason when Wine cannot run here.
# Usage: tests/wine/integration.sh <build-win folder> [suite names or test files;
#        default: firststart storage files spine fonts]
set -euo pipefail
build=$(readlink -f "$1")
shift
src=$(cd "$(dirname "$0")/../.." && pwd)
suites=("$@")
((${#suites[@]})) || suites=(firststart storage files spine fonts)
files=()
for s in "${suites[@]}"; do
  if [[ $s == */* ]]; then files+=("$(readlink -f "$s")"); else files+=("$src/tests/integration/$s.test.mjs"); fi
done
command -v wine >/dev/null || { echo "SKIPPED: wine is not installed"; exit 0; }

root=$(mktemp -d)
export WINEPREFIX=$root/prefix HOME=$root/home WINEDEBUG=-all
# No Mono, Gecko or menu entries; the shell's explorer.exe is the stand-in.
export WINEDLLOVERRIDES="mscoree=d;mshtml=d;winemenubuilder.exe=d;explorer.exe=n"
mkdir -p "$HOME"
trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$root"' EXIT
t0=$SECONDS
status=0
bash "$src/tests/wine/prefix.sh" "$build" || status=$?
if ((status == 3)); then echo "SKIPPED: wineboot could not make a Wine prefix here"; exit 0; fi
((status == 0)) || exit "$status"
# One server for the whole run, so each start of the program is quick. Its
# session's services start with the first Wine process and keep that
# process's standard handles for as long as the server runs: they start here,
# on none, so that no suite's process waits on a pipe they hold.
wineserver -p >/dev/null 2>&1
wine wineboot </dev/null >/dev/null 2>&1
echo "Wine prefix ready in $((SECONDS - t0)) s"

if [[ -z ${MV_NO_UNIT:-} ]]; then
t1=$SECONDS
(cd "$root" && wine "$build/windows_tests.exe" --gtest_brief=1)
echo "Windows unit tests: $((SECONDS - t1)) s"
fi

t2=$SECONDS
pattern=()  # MV_TEST_PATTERN: only the tests whose names match
[[ -n ${MV_TEST_PATTERN:-} ]] && pattern=(--test-name-pattern="$MV_TEST_PATTERN")
MIRVALET_TARGET=wine MIRVALET_BIN="$build/Mirvalet.exe" MIRVALET_OLD_BIN="$build/Mirvalet-0.9.0.exe" \
  MIRVALET_SHORT_BIN="$build/Mirvalet-short.exe" \
  MV_FAKE_EDGE="$build/fake_edge.exe" MIRVALET_SITE="${MIRVALET_SITE:-https://orenbrook.example/}" \
  node --test --test-concurrency=1 --test-reporter="${MV_REPORTER:-dot}" "${pattern[@]}" "${files[@]}"
echo "Integration suites under Wine: $((SECONDS - t2)) s"
