#!/usr/bin/env bash
# Seeds for the custom-effect decoder: short MP3s (mono, stereo, two rates)
# and one whose rate changes midway.
set -euo pipefail
out=${1:?output folder}
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
sox -q -n -r 44100 -c 2 -b 16 "$tmp/a.wav" synth 0.3 sine 1000 vol 0.5
sox -q -n -r 22050 -c 1 -b 16 "$tmp/b.wav" synth 0.3 sine 440 vol 0.5
lame --silent -b 128 "$tmp/a.wav" "$out/stereo44.mp3"
lame --silent -b 32 "$tmp/b.wav" "$out/mono22.mp3"
cat "$out/stereo44.mp3" "$out/mono22.mp3" > "$out/rate-change.mp3"
