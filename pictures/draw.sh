#!/usr/bin/env bash
# Redraws the program's pictures from their SVG sources:
#   emblem.svg      -> emblem.png, 192 x 192 (the maker's badge)
#   logo.svg        -> logo.png, 256 x 256, and the 256, 64 and 48 px images of icon.ico
#   logo-small.svg  -> the 32, 24 and 16 px images of icon.ico (a plainer drawing that
#                      stays readable at those sizes)
#   both            -> hicolor/<N>x<N>/mirvalet.png, the Linux menu icon at the sizes
#                      desktops look for (logo-small.svg up to 32 px, logo.svg above);
#                      the Debian package installs them, and logo.svg as the scalable one
#
# Needs the Debian packages librsvg2-bin (rsvg-convert) and icoutils (icotool):
#   apt-get install librsvg2-bin icoutils
#
# The PNG and ICO files are committed, so building the program needs neither tool.
# Run this after changing an SVG, from anywhere: ./pictures/draw.sh
set -euo pipefail

cd "$(dirname "$0")"

for tool in rsvg-convert icotool; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "draw.sh: $tool not found; install librsvg2-bin and icoutils" >&2
    exit 1
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# render SOURCE SIZE OUTPUT: a square RGBA PNG, transparent outside the drawing.
render() {
  rsvg-convert --format=png --width="$2" --height="$2" --output="$3" "$1"
}

render emblem.svg 192 emblem.png
render logo.svg 256 logo.png

for size in 256 64 48; do
  render logo.svg "$size" "$work/icon-$size.png"
done
for size in 32 24 16; do
  render logo-small.svg "$size" "$work/icon-$size.png"
done

# The 256 px image goes in as PNG (as Windows expects for that size); the others as
# 32-bit bitmaps with alpha, which every version of Windows reads.
icotool --create --output=icon.ico \
  --raw="$work/icon-256.png" \
  "$work/icon-64.png" "$work/icon-48.png" "$work/icon-32.png" \
  "$work/icon-24.png" "$work/icon-16.png"

# The Linux menu icon, laid out as the package installs it under
# /usr/share/icons/hicolor.
for size in 16 24 32 48 64 128 256; do
  source=logo.svg
  ((size <= 32)) && source=logo-small.svg
  mkdir -p "hicolor/${size}x${size}"
  render "$source" "$size" "hicolor/${size}x${size}/mirvalet.png"
done
