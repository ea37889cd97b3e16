#!/usr/bin/env bash
# Seeds for the BMP tag-picture decoder: 24-bit, 32-bit, 8-bit palette
# and 1-bit pictures.
set -euo pipefail
out=${1:?output folder}
mkdir -p "$out"
for fmt in bgr24 bgra pal8 monob; do
  ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=s=10x6 -frames:v 1 -pix_fmt "$fmt" -f image2 "$out/$fmt.bmp"
done
