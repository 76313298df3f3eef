#!/usr/bin/env bash
# Cross-builds Mirvalet.exe with MinGW-w64, checks that it is stripped, marked
# Terminal-Server aware and needs no DLL beyond
# the system's own known ones, and runs under Wine the Windows units' tests
# and the storage, file-endpoint, spine and fonts integration suites against it.
set -euo pipefail
cd "$(dirname "$0")/.."
# The spreadsheet reader the build embeds, as package-lock.json pins it.
npm ci --no-audit --no-fund
cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-win -j"$(nproc)" > build-win.log 2>&1 || { tail -40 build-win.log; exit 1; }
exe=build-win/Mirvalet.exe
headers=$(x86_64-w64-mingw32-objdump -p "$exe")
dlls=$(sed -n 's/^\s*DLL Name: //p' <<<"$headers" | tr 'A-Z' 'a-z' | sort -u)
echo "Mirvalet.exe imports: $(echo $dlls)"
# Only DLLs that Windows always takes from its own folder (the KnownDLLs):
# any other DLL named in the import table is looked for beside the program
# first, where a planted copy would run before main. Others are loaded at
# run time from System32.
allowed='^(kernel32|msvcrt|ws2_32|user32|shell32|ole32|advapi32|shlwapi|api-ms-win-[a-z0-9-]+)\.dll$'
for d in $dlls; do
  [[ $d =~ $allowed ]] || { echo "Mirvalet.exe needs a DLL it must not: $d" >&2; exit 1; }
done
grep -q 'Subsystem.*(Windows GUI)' <<<"$headers" || { echo "Mirvalet.exe is not a GUI program" >&2; exit 1; }
# As Windows expects a desktop program: Terminal-Server aware (no shims on a
# shared server) and shipped without its symbols.
grep -q 'TERMINAL_SERVICE_AWARE' <<<"$headers" || { echo "Mirvalet.exe is not marked Terminal-Server aware" >&2; exit 1; }
x86_64-w64-mingw32-nm "$exe" 2>&1 | grep -q 'no symbols' || { echo "Mirvalet.exe is not stripped" >&2; exit 1; }
bash tools/netns.sh bash tests/wine/integration.sh build-win
