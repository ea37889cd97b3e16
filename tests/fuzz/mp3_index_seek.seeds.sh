#!/usr/bin/env bash
# Seeds: a set-up byte (scan, index, repeats) before short MP3s: CBR without
# a tag, with a LAME Info frame, and VBR; repeated to some hundred frames,
# and one with a second part at another bitrate behind it.
set -euo pipefail
out=$1
. "$(dirname "$0")/SeedTools.sh"
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
tone 0.2 44100 2 "$tmp/t.wav"
lame --quiet -t -b 128 "$tmp/t.wav" "$tmp/cbr.mp3"
lame --quiet -b 32 "$tmp/t.wav" "$tmp/info.mp3"
lame --quiet -V 5 "$tmp/t.wav" "$tmp/vbr.mp3"
lame --quiet -t -b 32 --resample 44.1 "$tmp/t.wav" "$tmp/low.mp3"
for f in cbr info vbr; do
  prefix 00 "$tmp/$f.mp3" "$out/$f-once.mp3"
  prefix 03 "$tmp/$f.mp3" "$out/$f-scan-index.mp3"
  prefix 3e "$tmp/$f.mp3" "$out/$f-repeated-index.mp3"
  prefix fd "$tmp/$f.mp3" "$out/$f-repeated-scan.mp3"
done
cat "$tmp/info.mp3" "$tmp/low.mp3" > "$tmp/joined.mp3"
prefix 7e "$tmp/joined.mp3" "$out/joined-repeated-index.mp3"
