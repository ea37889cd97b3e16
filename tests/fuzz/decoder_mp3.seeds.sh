#!/usr/bin/env bash
# Seeds: short MP3s at MPEG-1, -2 and -2.5 rates, mono and stereo, with and
# without the LAME/Xing frame and ID3 tags.
set -euo pipefail
out=$1
. "$(dirname "$0")/SeedTools.sh"
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
i=0
for rate in 44100 22050 11025; do
  for ch in 1 2; do
    tone 0.2 $rate $ch "$tmp/t.wav"
    lame --quiet -b 32 "$tmp/t.wav" "$tmp/xing.mp3"
    lame --quiet -t -b 32 --tt "Seed" --ta "Fuzz" --add-id3v2 "$tmp/t.wav" "$tmp/plain.mp3"
    for f in xing plain; do
      cp "$tmp/$f.mp3" "$out/$f-$rate-$ch.mp3"
    done
    i=$((i + 1))
  done
done
# layer II and a VBR stream
tone 0.2 48000 2 "$tmp/t.wav"
ffmpeg -loglevel error -y -i "$tmp/t.wav" -c:a mp2 -b:a 64k -f mp2 "$tmp/l2.mp2"
cp "$tmp/l2.mp2" "$out/layer2.mp2"
lame --quiet -V 5 "$tmp/t.wav" "$tmp/vbr.mp3"
cp "$tmp/vbr.mp3" "$out/vbr.mp3"
