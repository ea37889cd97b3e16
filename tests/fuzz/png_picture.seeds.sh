#!/usr/bin/env bash
# Seeds for the PNG tag-picture decoder: one small picture in every colour
# type and bit depth ffmpeg writes.
set -euo pipefail
out=${1:?output folder}
mkdir -p "$out"
for fmt in rgb24 rgba rgb48be pal8 gray ya8 gray16be monob; do
  ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=s=16x12 -frames:v 1 -pix_fmt "$fmt" -f image2 "$out/$fmt.png"
done
