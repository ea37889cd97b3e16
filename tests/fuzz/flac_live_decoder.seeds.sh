#!/bin/sh
# Seeds for flac_live_decoder: FLAC streams well past the 20 KB a live
# stream waits for, one of frames larger than that wait.
set -e
out=${1:?output folder}
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
sox -R -n -r 22050 -c 2 -b 16 "$tmp/tone.wav" synth 3 sine 300-3000 vol 0.5
flac -s -f --no-padding -o "$out/tone.flac" "$tmp/tone.wav"
# white noise in blocks of 16384 frames: about 32 KB a frame
sox -R -n -r 44100 -c 1 -b 16 "$tmp/noise.wav" synth 1.1 whitenoise vol 0.5
flac -s -f --lax --no-padding -b 16384 -o "$out/noise.flac" "$tmp/noise.wav"
# the same, its STREAMINFO declaring frames of at most 100 bytes: a live
# stream waits for less than a frame and its queue runs dry inside one
cp "$out/noise.flac" "$out/noise-small-frames.flac"
printf '\000\000\144' | dd of="$out/noise-small-frames.flac" bs=1 seek=15 conv=notrunc 2>/dev/null
