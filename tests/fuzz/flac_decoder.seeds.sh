#!/bin/sh
# Seeds for flac_decoder: short FLAC files (8, 16, 24 bits) with tags.
set -e
out=${1:?output folder}
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for b in 8 16 24; do
  sox -R -n -r 8000 -c 2 -b $b "$tmp/$b.wav" synth 0.1 sine 440
  flac -s --no-padding -T TITLE=t -o "$out/w$b.flac" "$tmp/$b.wav"
done
