#!/bin/sh
# Seeds for ac3_decoder: short AC-3 files, mono, stereo and 5.1.
set -e
out=${1:?output folder}
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
sox -R -n -r 32000 -c 1 -b 16 "$tmp/m.wav" synth 0.1 sine 440
sox -R -n -r 48000 -c 2 -b 16 "$tmp/s.wav" synth 0.1 sine 300:900
sox -R -n -r 48000 -c 6 -b 16 "$tmp/6.wav" synth 0.1 sine 200 sine 300 sine 400 sine 50 sine 500 sine 600
ffmpeg -nostdin -v error -i "$tmp/m.wav" -c:a ac3 -b:a 64k "$out/mono.ac3"
ffmpeg -nostdin -v error -i "$tmp/s.wav" -c:a ac3 -b:a 96k "$out/stereo.ac3"
ffmpeg -nostdin -v error -i "$tmp/6.wav" -c:a ac3 -b:a 192k "$out/surround.ac3"
