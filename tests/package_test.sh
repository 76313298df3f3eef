#!/usr/bin/env bash
# The Debian package, made by cpack from a built tree, then installed into a
# scratch root with the real dpkg, started the way the menu starts it, and
# removed again.
#
# Usage: tests/package_test.sh BUILD_DIR VERSION
# Exits 77 (a skip for ctest) only when a tool it needs is not installed.
# KEEP=1 leaves the scratch folder (package, root, logs) for a look.
# The program listens on its fixed port: run it inside tools/netns.sh, one
# suite at a time (ctest's resource lock does that).
set -euo pipefail

build=$1
version=$2

for tool in cpack dpkg dpkg-deb dpkg-shlibdeps curl; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool is not installed (bash tools/deps.sh test)"
    exit 77
  fi
done

work=$(mktemp -d)
pid=
cleanup() {
  if [[ -n $pid ]]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  [[ -n ${KEEP:-} ]] || rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

# --- making it -------------------------------------------------------------
(cd "$build" && cpack -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack"; exit 1; }
shopt -s nullglob
debs=("$work"/out/*.deb)
arch=$(dpkg --print-architecture)
[[ ${#debs[@]} -eq 1 ]] || { fail "cpack made ${#debs[@]} .deb files"; exit 1; }
deb=${debs[0]}
[[ $(basename "$deb") == "mirvalet_${version}_${arch}.deb" ]] \
  && pass "file name $(basename "$deb")" || fail "file name $(basename "$deb")"

# --- control data ----------------------------------------------------------
field() { dpkg-deb --field "$deb" "$1"; }
[[ $(field Package) == mirvalet ]] && pass "Package" || fail "Package is '$(field Package)'"
[[ $(field Version) == "$version" ]] && pass "Version $version" || fail "Version is '$(field Version)', the project's is $version"
[[ $(field Architecture) == "$arch" ]] && pass "Architecture" || fail "Architecture is '$(field Architecture)'"
# What the program starts, and what dpkg-shlibdeps finds it linked against.
depends=$(field Depends)
names=" $(sed 's/ *([^)]*)//g; s/,/ /g' <<<"$depends" | tr -s ' ') "
for dep in chromium xdg-utils libc6 libstdc++6 libcurl4 zlib1g; do
  [[ $names == *" $dep "* ]] && pass "Depends: $dep" || fail "Depends lacks $dep: $depends"
done
# No maintainer scripts: nothing the package runs can reach a user's folders.
scripts=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | sed 's|^\./||' | grep -Ev '^(|control|md5sums|conffiles)$' || true)
[[ -z $scripts ]] && pass "no maintainer scripts" || fail "maintainer scripts: $scripts"

# --- contents ----------------------------------------------------------------
dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ {print $NF}' | sed 's|^\./|/|' | sort >"$work/files"
expected=(/usr/bin/mirvalet /usr/share/applications/mirvalet.desktop
          /usr/share/doc/mirvalet/copyright /usr/share/icons/hicolor/scalable/apps/mirvalet.svg)
sizes=(16 24 32 48 64 128 256)
for s in "${sizes[@]}"; do expected+=("/usr/share/icons/hicolor/${s}x${s}/apps/mirvalet.png"); done
printf '%s\n' "${expected[@]}" | sort >"$work/expected"
if diff "$work/expected" "$work/files" >"$work/files.diff"; then
  pass "contents: the program, its menu entry, its copyright file and its icons, nothing else"
else
  fail "contents differ from the expected list (< missing, > unexpected):"; cat "$work/files.diff"
fi

dpkg-deb --extract "$deb" "$work/x"
# Each PNG is drawn at the size of its folder (width and height from the IHDR chunk).
for s in "${sizes[@]}"; do
  png="$work/x/usr/share/icons/hicolor/${s}x${s}/apps/mirvalet.png"
  [[ -f $png ]] || continue
  wh=$(od -An -tu1 -j16 -N8 "$png" | awk '{print $3*256+$4 "x" $7*256+$8}')
  [[ $wh == "${s}x${s}" ]] && pass "icon ${s}x${s}" || fail "icon in ${s}x${s} is $wh"
done

# --- the copyright file ------------------------------------------------------
# Debian's machine-readable form: every face and the spreadsheet reader the
# program embeds has a Files paragraph, and every licence named there a
# paragraph of its own with the text.
copyright="$work/x/usr/share/doc/mirvalet/copyright"
if [[ -f $copyright ]]; then
  [[ $(head -n1 "$copyright") == "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ]] \
    && pass "copyright: Format" || fail "copyright: first line is $(head -n1 "$copyright")"
  # A paragraph's lines are fields or continuation lines (a space first); an empty line ends it.
  bad=$(grep -nvE '^$|^ |^[A-Za-z-]+:' "$copyright" | head -n3 || true)
  [[ -z $bad ]] && pass "copyright: every line a field or a continuation" || fail "copyright: lines $bad"
  grep -qE '^ +$' "$copyright" && fail "copyright: a line of spaces (an empty line in a text is \" .\")"
  modules=$(cd "$(dirname "$0")/.." && ls -d node_modules/@fontsource/* node_modules/@e965/xlsx)
  for m in $modules; do
    grep -qxF "Files: $m/*" "$copyright" && pass "copyright: $m" || fail "copyright has no Files paragraph for $m"
  done
  for lic in $(sed -n '/^Files: /,/^$/s/^License: //p' "$copyright" | sort -u); do
    [[ $lic == not-stated ]] && continue  # its text is its own paragraph's line
    lines=$(awk -v l="License: $lic" 'blank && $0 == l {on = 1; next} on && /^$/ {exit} on {n++} {blank = ($0 == "")} END {print n + 0}' "$copyright")
    ((lines > 20)) && pass "copyright: the text of $lic" || fail "copyright: no text of $lic ($lines lines)"
  done
  grep -q '^ SIL OPEN FONT LICENSE Version 1.1' "$copyright" && grep -q '^ *Apache License$' "$copyright" \
    || fail "copyright lacks the OFL 1.1 or the Apache 2.0 text"
fi

# --- the menu entry ----------------------------------------------------------
desktop="$work/x/usr/share/applications/mirvalet.desktop"
if command -v desktop-file-validate >/dev/null 2>&1; then
  out=$(desktop-file-validate --no-hints "$desktop" 2>&1) && [[ -z $out ]] \
    && pass "desktop-file-validate" || fail "desktop-file-validate: $out"
else
  echo "skip: desktop-file-validate is not installed (package desktop-file-utils)"
fi
key() { sed -n "s/^$1=//p" "$desktop" | head -n1; }
for k in Name 'Name\[he\]' Exec Icon Categories; do
  [[ -n $(key "$k") ]] && pass "desktop $k=$(key "$k")" || fail "desktop entry has no $k"
done
# Hebrew letters are U+05D0..U+05EA, whose UTF-8 lead byte is 0xD7.
[[ $(key 'Name\[he\]') == *$'\xd7'* ]] || fail "Name[he] is not Hebrew: $(key 'Name\[he\]')"
[[ ";$(key Categories)" == *";Education;"* ]] || fail "Categories lacks Education: $(key Categories)"
exec_cmd=$(key Exec | awk '{print $1}')
[[ -x "$work/x/usr/bin/$exec_cmd" ]] || fail "Exec=$exec_cmd is not a program the package installs in /usr/bin"
icon=$(key Icon)
[[ -f "$work/x/usr/share/icons/hicolor/48x48/apps/$icon.png" ]] || fail "Icon=$icon names no installed icon"

# --- installing, starting, removing --------------------------------------------
root="$work/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
: >"$root/var/lib/dpkg/status"
: >"$root/var/lib/dpkg/available"
# The scratch root's dpkg database holds none of the dependencies.
rootdpkg() { dpkg --root="$root" --log=/dev/null --force-not-root --force-depends --force-script-chrootless "$@"; }
rootdpkg --install "$deb" >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "dpkg --install"; exit 1; }
[[ $(dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Status} ${Version}' mirvalet) == "install ok installed $version" ]] \
  && pass "dpkg --install" || fail "not installed: $(dpkg-query --admindir="$root/var/lib/dpkg" -W mirvalet 2>&1)"
missing=0
while read -r f; do [[ -e $root$f ]] || { fail "not installed: $f"; missing=1; }; done <"$work/files"
((missing)) || pass "every file in place"

# A teacher whose home is in the root too, with a stand-in Chromium that
# records its arguments; the program is started by the Exec line's name, as
# the menu does.
teacher="$root/home/teacher"
mkdir -p "$teacher/Documents" "$teacher/.config/MirvaletApp" "$work/bin"
printf '{"accepted":true}' >"$teacher/.config/MirvaletApp/prefs.json"
cat >"$work/bin/chromium" <<EOF
#!/bin/sh
printf '%s\n' "\$@" >>"$work/browser.log"
EOF
cp "$work/bin/chromium" "$work/bin/xdg-open"
chmod +x "$work/bin/chromium" "$work/bin/xdg-open"
env -i PATH="$work/bin:$root/usr/bin:/usr/bin:/bin" HOME="$teacher" \
  "$exec_cmd" >"$work/run.log" 2>&1 &
pid=$!
address=
for _ in $(seq 200); do
  address=$(sed -n 's/^--app=//p' "$work/browser.log" 2>/dev/null | head -n1 || true)
  [[ -n $address ]] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.05
done
if [[ -z $address ]]; then
  fail "the installed program opened no window"; cat "$work/run.log"
else
  page=$(curl -sf --max-time 10 "$address" || true)
  [[ $page == *"data-version=\"$version\""* ]] \
    && pass "installed program serves its editor, version $version" \
    || fail "the page at $address is not this version's editor"
fi
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
pid=
# The window's profile goes to the teacher's data folder, not the install prefix.
profile=$(sed -n 's/^--user-data-dir=//p' "$work/browser.log" 2>/dev/null | head -n1 || true)
[[ $profile == "$teacher/.local/share/"* ]] && pass "window profile under ~/.local/share" \
  || fail "window profile is '$profile', not under $teacher/.local/share"

find "$teacher" -type f | sort >"$work/work.before"
rootdpkg --purge mirvalet >"$work/purge.log" 2>&1 || { cat "$work/purge.log"; fail "dpkg --purge"; }
left=$(cd "$root" && find . -path ./var/lib/dpkg -prune -o -path ./home -prune -o -type f -print)
[[ -z $left ]] && pass "purge removes every file of the package" || fail "left after purge: $left"
find "$teacher" -type f | sort >"$work/work.after"
if [[ -s $work/work.before ]] && diff "$work/work.before" "$work/work.after" >/dev/null; then
  pass "the teacher's work is still there ($(wc -l <"$work/work.after") files)"
else
  fail "the teacher's files changed on purge"
fi

if ((failures)); then echo "$failures check(s) failed"; exit 1; fi
echo "every check passed"
