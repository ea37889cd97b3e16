#!/usr/bin/env bash
# Seeds: WAVE and MP3 streams for detection (format byte 0) and for their
# own decoders, plus a managed stream.
set -euo pipefail
out=$1
. "$(dirname "$0")/SeedTools.sh"
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
tone 0.1 22050 2 "$tmp/t.wav"
lame --quiet -b 32 "$tmp/t.wav" "$tmp/t.mp3"
prefix 00 "$tmp/t.wav" "$out/detect.wav"
prefix 00 "$tmp/t.mp3" "$out/detect.mp3"
prefix 03 "$tmp/t.wav" "$out/wave.wav"
prefix 01 "$tmp/t.mp3" "$out/mp3.mp3"
prefix 81 "$tmp/t.mp3" "$out/managed.mp3"
