#!/bin/sh
# Seeds for ogg_flac_decoder: short FLAC-in-Ogg files.
set -e
out=${1:?output folder}
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
sox -R -n -r 8000 -c 1 -b 16 "$tmp/m.wav" synth 0.1 sine 440
flac -s --ogg --serial-number=1 --no-padding -T TITLE=t -o "$out/mono.oga" "$tmp/m.wav"
