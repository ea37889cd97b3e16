#!/usr/bin/env bash
# Seeds: ID3v2.3 and 2.4 tags with text, comment and picture frames, and an
# ID3v1 tag.
set -euo pipefail
out=$1
. "$(dirname "$0")/SeedTools.sh"
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
tone 0.05 44100 1 "$tmp/t.wav"
convert -size 4x4 xc:red "$tmp/cover.png"
for v in 3 4; do
  ffmpeg -loglevel error -y -i "$tmp/t.wav" -i "$tmp/cover.png" -map 0 -map 1 -c:a libmp3lame -b:a 32k \
    -id3v2_version $v -write_id3v1 1 -metadata title="Seed 种子" -metadata artist=Fuzz -metadata album=A \
    -metadata comment=C -metadata date=2026 -metadata genre=Blues "$tmp/v$v.mp3"
  # the tag alone: the reader gets the file's head (v2) and its tail (v1)
  head -c 4096 "$tmp/v$v.mp3" > "$out/v2.$v-head"
  tail -c 128 "$tmp/v$v.mp3" > "$out/v1-$v"
done
