#!/usr/bin/env bash
# Seeds: two set-up bytes (see player_memory.cpp), then a short stream of
# each format: detected, played by its own decoder, managed, reversed,
# through the processing chain, and an MP3 whose ID3v2 tag holds a cover.
set -euo pipefail
out=$1
. "$(dirname "$0")/SeedTools.sh"
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
seed() {  # BYTE0 BYTE1 IN OUT
  { printf "\\x$1\\x$2"; cat "$3"; } > "$out/$4"
}
tone 0.1 22050 2 "$tmp/t.wav"
lame --quiet -b 32 "$tmp/t.wav" "$tmp/t.mp3"
flac -s --no-padding -o "$tmp/t.flac" "$tmp/t.wav"
flac -s --ogg --serial-number=1 --no-padding -o "$tmp/t.oga" "$tmp/t.wav"
oggenc -Q -q 0 --serial 1 -o "$tmp/t.ogg" "$tmp/t.wav"
ffmpeg -nostdin -v error -i "$tmp/t.wav" -c:a aac -b:a 32k -f adts "$tmp/t.aac"
ffmpeg -nostdin -v error -i "$tmp/t.wav" -ar 48000 -c:a ac3 -b:a 64k "$tmp/t.ac3"
python3 - "$tmp/cover.png" <<'PY'
import struct, sys, zlib
def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
rows = b"".join(b"\0" + bytes([200, 40, 40]) * 6 for _ in range(4))
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 6, 4, 8, 2, 0, 0, 0)) \
    + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")
open(sys.argv[1], "wb").write(png)
PY
lame --quiet -b 32 --tt Song --ti "$tmp/cover.png" "$tmp/t.wav" "$tmp/cover.mp3"
seed 00 00 "$tmp/t.wav" detect.wav
seed 00 00 "$tmp/t.mp3" detect.mp3
seed 03 00 "$tmp/t.wav" wave.wav
seed 23 b5 "$tmp/t.wav" wave-chain.wav
seed 43 80 "$tmp/t.wav" wave-reverse.wav
seed 01 00 "$tmp/t.mp3" mp3.mp3
seed 61 3a "$tmp/t.mp3" mp3-chain-reverse.mp3
seed 81 00 "$tmp/t.mp3" managed.mp3
seed 11 40 "$tmp/cover.mp3" cover.mp3
seed 91 c8 "$tmp/cover.mp3" managed-cover.mp3
seed 05 70 "$tmp/t.flac" flac.flac
seed 85 00 "$tmp/t.flac" managed.flac
seed 86 00 "$tmp/t.oga" managed.oga
seed 02 90 "$tmp/t.ogg" ogg.ogg
seed a2 11 "$tmp/t.ogg" managed-chain.ogg
seed 08 00 "$tmp/t.aac" aac.aac
seed 88 00 "$tmp/t.aac" managed.aac
seed 47 60 "$tmp/t.ac3" ac3-reverse.ac3
seed 87 00 "$tmp/t.ac3" managed.ac3
printf '\x84\x00' > "$out/managed-pcm.raw"; head -c 4000 "$tmp/t.wav" | tail -c 3956 >> "$out/managed-pcm.raw"
