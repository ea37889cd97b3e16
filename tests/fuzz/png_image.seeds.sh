#!/usr/bin/env bash
# Seeds: PNGs in every colour type and bit depth, interlaced, and the
# program's own skin images.
set -euo pipefail
out=$1
root="$(cd "$(dirname "$0")/../.." && pwd)"
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
convert -size 8x6 gradient:red-blue "$tmp/g.png"
convert "$tmp/g.png" -type Grayscale -depth 8 "PNG8:$out/gray8.png" 2>/dev/null || true
convert "$tmp/g.png" -type Grayscale -depth 1 "$out/gray1.png"
convert "$tmp/g.png" -depth 16 "PNG48:$out/rgb16.png"
convert "$tmp/g.png" -alpha set -channel A -evaluate set 50% "PNG32:$out/rgba.png"
convert "$tmp/g.png" -colors 4 "PNG8:$out/palette.png"
convert "$tmp/g.png" -interlace PNG "$out/interlaced.png"
convert "$tmp/g.png" -type GrayscaleAlpha "PNG:$out/graya.png" 2>/dev/null || true
n=0
for f in "$root"/resources/skin/*.png; do
  [ -f "$f" ] || continue
  [ "$(stat -c %s "$f")" -lt 20000 ] || continue
  cp "$f" "$out/skin-$n.png"; n=$((n + 1))
  [ $n -lt 6 ] || break
done
