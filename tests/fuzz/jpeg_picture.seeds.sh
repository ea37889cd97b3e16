#!/usr/bin/env bash
# Seeds for the JPEG tag-picture decoder: baseline and progressive colour
# pictures and a 4:4:4 one.
set -euo pipefail
out=${1:?output folder}
mkdir -p "$out"
ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=s=16x16 -frames:v 1 -f image2 "$out/baseline.jpg"
ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=s=24x8 -frames:v 1 -pix_fmt yuvj444p -f image2 "$out/444.jpg"
