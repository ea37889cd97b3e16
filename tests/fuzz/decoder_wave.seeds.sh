#!/usr/bin/env bash
# Seeds: WAVE files of every sample format the decoder reads, mono and
# stereo, plus one with a LIST chunk.
set -euo pipefail
out=$1
. "$(dirname "$0")/SeedTools.sh"
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
tone 0.02 22050 2 "$tmp/t.wav"
for spec in "8 unsigned-integer" "16 signed-integer" "24 signed-integer" "32 signed-integer" "32 floating-point"; do
  set -- $spec
  for ch in 1 2; do
    sox "$tmp/t.wav" -b "$1" -e "$2" -c $ch "$tmp/f.wav"
    cp "$tmp/f.wav" "$out/w$1-$2-$ch.wav"
  done
done
ffmpeg -loglevel error -y -i "$tmp/t.wav" -metadata title=Seed -metadata artist=Fuzz "$tmp/list.wav"
cp "$tmp/list.wav" "$out/list.wav"
