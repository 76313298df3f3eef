#!/usr/bin/env bash
# Runs the Windows units' own tests and the storage, file-endpoint and spine
# integration suites against Mirvalet.exe under Wine, in one Wine prefix.
# The suites are the Linux ones; tests/integration/target.mjs holds what
# differs. Skips (exit 0) with the reason when Wine cannot run here.
# Usage: tests/wine/integration.sh <build-win folder> [suite names or test files;
#        default: storage files spine fonts]
set -euo pipefail
build=$(readlink -f "$1")
shift
src=$(cd "$(dirname "$0")/../.." && pwd)
suites=("$@")
((${#suites[@]})) || suites=(storage files spine fonts)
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
# One server for the whole run, so each start of the program is quick.
mkdir -p "$WINEPREFIX"
wineserver -p >/dev/null 2>&1
if ! WINEDLLOVERRIDES="mscoree=d;mshtml=d;winemenubuilder.exe=d" timeout 120 wineboot --init >/dev/null 2>&1; then
  echo "SKIPPED: wineboot could not make a Wine prefix here"; exit 0
fi

# The stand-in for Edge where Edge lives, and for every program the shell
# hands links, files and folders to.
c=$WINEPREFIX/drive_c
edge='C:\Program Files (x86)\Microsoft\Edge\Application\msedge.exe'
mkdir -p "$c/Program Files (x86)/Microsoft/Edge/Application"
cp "$build/fake_edge.exe" "$c/Program Files (x86)/Microsoft/Edge/Application/msedge.exe"
cp "$build/fake_edge.exe" "$c/windows/system32/explorer.exe"
handler="\"${edge//\\/\\\\}\" \"%1\""
handler=${handler//\"/\\\"}
{
  echo 'REGEDIT4'
  for key in https http Folder Directory MirvaletTestFile; do
    printf '\n[HKEY_CLASSES_ROOT\\%s\\shell\\open\\command]\n@="%s"\n' "$key" "$handler"
  done
  for ext in .csv .pdf .mirva .docx; do
    printf '\n[HKEY_CLASSES_ROOT\\%s]\n@="MirvaletTestFile"\n' "$ext"
  done
} > "$root/handlers.reg"
wine regedit /S "$(winepath -w "$root/handlers.reg")" >/dev/null 2>&1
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
  MV_FAKE_EDGE="$build/fake_edge.exe" MIRVALET_SITE="${MIRVALET_SITE:-https://orenbrook.example/}" \
  node --test --test-concurrency=1 --test-reporter="${MV_REPORTER:-dot}" "${pattern[@]}" "${files[@]}"
echo "Integration suites under Wine: $((SECONDS - t2)) s"
