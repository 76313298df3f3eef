#!/usr/bin/env bash
# Makes a fresh Wine prefix for the Windows suites and returns only once it
# is complete: Wine's boot has ended (every process it started, the server
# too), the stand-in Edge (fake_edge.exe) is where Edge lives and registered
# as Edge registers itself, it is the handler for links, files and folders
# and the shell's explorer.exe, and the registry holding all that is on
# disk. A program's first start may then be the prefix's first process and
# still finds the stand-in. Exit 3 when Wine cannot make a prefix here.
# Usage: tests/wine/prefix.sh <build-win folder>   (with WINEPREFIX set;
#        the folder must not exist yet, or be empty)
set -euo pipefail
build=$(readlink -f "$1")
: "${WINEPREFIX:?}"
export WINEDEBUG=-all
boot_env=(env WINEDLLOVERRIDES="mscoree=d;mshtml=d;winemenubuilder.exe=d")
mkdir -p "$WINEPREFIX"
# wineboot returns before the processes it started are done with the
# registry; the server ends only after the last of them.
if ! "${boot_env[@]}" timeout 120 wineboot --init >/dev/null 2>&1 ||
   ! timeout 120 wineserver -w; then
  exit 3
fi

c=$WINEPREFIX/drive_c
edge='C:\Program Files (x86)\Microsoft\Edge\Application\msedge.exe'
mkdir -p "$c/Program Files (x86)/Microsoft/Edge/Application"
cp "$build/fake_edge.exe" "$c/Program Files (x86)/Microsoft/Edge/Application/msedge.exe"
cp "$build/fake_edge.exe" "$c/windows/system32/explorer.exe"
reg=$WINEPREFIX/mv-stand-in.reg
handler="\"${edge//\\/\\\\}\" \"%1\""
handler=${handler//\"/\\\"}
{
  echo 'REGEDIT4'
  printf '\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\msedge.exe]\n@="%s"\n' "${edge//\\/\\\\}"
  for key in https http Folder Directory MirvaletTestFile; do
    printf '\n[HKEY_CLASSES_ROOT\\%s\\shell\\open\\command]\n@="%s"\n' "$key" "$handler"
  done
  for ext in .pdf .mirva .docx; do
    printf '\n[HKEY_CLASSES_ROOT\\%s]\n@="MirvaletTestFile"\n' "$ext"
  done
} > "$reg"
"${boot_env[@]}" wine regedit /S "$(winepath -w "$reg")" >/dev/null 2>&1
timeout 120 wineserver -w
