#!/usr/bin/env bash
# Smoke test of Mirvalet.exe under Wine: it starts, opens its window through
# Edge's per-user location, serves its page through the gate, checks the
# token, answers ping and ends on quit. Skips (exit 0) with the reason when
# Wine cannot run here.
# Usage: tests/wine/smoke.sh <Mirvalet.exe> <fake_edge.exe>
set -euo pipefail
exe=$(readlink -f "$1")
edge=$(readlink -f "$2")
command -v wine >/dev/null || { echo "SKIPPED: wine is not installed"; exit 0; }

root=$(mktemp -d)
trap 'kill $pid 2>/dev/null || true; wineserver -k 2>/dev/null || true; rm -rf "$root"' EXIT
export WINEPREFIX=$root/prefix HOME=$root/home WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree=d;mshtml=d;winemenubuilder.exe=d"
mkdir -p "$HOME"
if ! timeout 120 wineboot --init >/dev/null 2>&1; then
  echo "SKIPPED: wineboot could not make a Wine prefix here"; exit 0
fi
user=$(ls "$WINEPREFIX/drive_c/users" | grep -v -x Public | head -1)
edgedir="$WINEPREFIX/drive_c/users/$user/AppData/Local/Microsoft/Edge/Application"
mkdir -p "$edgedir"
cp "$edge" "$edgedir/msedge.exe"

wine "$exe" >/dev/null 2>&1 &
pid=$!
fail() { echo "Wine smoke test FAILED: $*" >&2; exit 1; }
# The window opener tells where the program listens (47930 unless taken).
for _ in $(seq 1 300); do [[ -s "$edgedir/args.txt" ]] && break; sleep 0.1; done
args=$(cat "$edgedir/args.txt" 2>/dev/null || true)
port=$(sed -n 's|.*"--app=http://127\.0\.0\.1:\([0-9]*\)/".*|\1|p' <<<"$args" | head -1)
[[ -n $port ]] || fail "Edge was not opened on the page: $args"
grep -q -- '--window-size=1400,900' <<<"$args" || fail "window size: $args"
grep -q -- '"--user-data-dir=C:\\\\users\\\\.*\\\\AppData\\\\Local\\\\MirvaletApp\\\\window"' <<<"$args" || fail "profile folder: $args"
host=127.0.0.1:$port
base=http://$host
page=$(curl -sf "$base/" -H "Host: $host") || fail "no main page"
grep -q 'data-app="MirvaletApp" data-version="1.0.0"' <<<"$page" || fail "page markers"
token=$(sed -n 's/.*var TOKEN = "\([0-9a-f]*\)".*/\1/p' <<<"$page" | head -1)
[[ ${#token} -eq 48 ]] || fail "token '$token'"
code=$(curl -s -o /dev/null -w '%{http_code}' "$base/" -H "Host: localhost:$port")
[[ $code == 403 ]] || fail "foreign Host got $code"
code=$(curl -s -o /dev/null -w '%{http_code}' "$base/api/ping" -H "Host: $host" -H 'X-Token: 00')
[[ $code == 403 ]] || fail "wrong token got $code"
ping=$(curl -sf "$base/api/ping" -H "Host: $host" -H "X-Token: $token") || fail "ping"
[[ $ping == '{"ok":true}' ]] || fail "ping answered $ping"
quit=$(curl -sS "$base/api/quit" -H "Host: $host" -H "X-Token: $token" -d '{}') || fail "quit"
[[ $quit == '{"ok":true}' ]] || fail "quit answered $quit"
for _ in $(seq 1 50); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
kill -0 $pid 2>/dev/null && fail "still running after quit"
echo "Wine smoke test passed: page, gate, token, ping, Edge window, quit."
