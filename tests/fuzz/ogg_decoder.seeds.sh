#!/bin/sh
# Seeds for ogg_decoder: short Ogg Vorbis files, mono and stereo, with tags.
set -e
out=${1:?output folder}
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
sox -R -n -r 22050 -c 1 -b 16 "$tmp/m.wav" synth 0.2 sine 440
sox -R -n -r 44100 -c 2 -b 16 "$tmp/s.wav" synth 0.2 sine 300:900
oggenc -Q -q 0 --serial 1 -c TITLE=t -o "$out/mono.ogg" "$tmp/m.wav"
oggenc -Q -q 2 --serial 2 -c ARTIST=a -c COVERART=AQID -o "$out/stereo.ogg" "$tmp/s.wav"
