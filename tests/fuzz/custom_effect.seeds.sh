#!/usr/bin/env bash
# Seeds for the custom-effect road: a key byte, then a short MP3 (mono and
# stereo, 44.1 and 22.05 kHz, 8 kHz layer II, one whose rate changes
# midway, and one long enough to reach the 10 s key's limit).
set -euo pipefail
out=${1:?output folder}
mkdir -p "$out"
. "$(dirname "$0")/SeedTools.sh"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
sox -q -n -r 44100 -c 2 -b 16 "$tmp/a.wav" synth 0.3 sine 1000 vol 0.5
sox -q -n -r 22050 -c 1 -b 16 "$tmp/b.wav" synth 0.3 sine 440 vol 0.5
sox -q -n -r 8000 -c 1 -b 16 "$tmp/c.wav" synth 10.5 sine 300 vol 0.5
lame --silent -b 128 "$tmp/a.wav" "$tmp/stereo44.mp3"
lame --silent -b 32 "$tmp/b.wav" "$tmp/mono22.mp3"
lame --silent -b 8 "$tmp/c.wav" "$tmp/long8.mp3"
ffmpeg -nostdin -v error -i "$tmp/b.wav" -c:a mp2 -b:a 32k -ar 16000 -f mp2 "$tmp/layer2.mp2"
cat "$tmp/stereo44.mp3" "$tmp/mono22.mp3" > "$tmp/rate-change.mp3"
prefix 01 "$tmp/stereo44.mp3" "$out/key1-stereo44.mp3"
prefix 02 "$tmp/mono22.mp3" "$out/key2-mono22.mp3"
prefix 03 "$tmp/rate-change.mp3" "$out/key3-rate-change.mp3"
prefix 00 "$tmp/long8.mp3" "$out/key0-long8.mp3"
prefix 01 "$tmp/layer2.mp2" "$out/key1-layer2.mp2"
