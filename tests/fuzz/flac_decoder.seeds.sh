#!/bin/sh
# Seeds for flac_decoder: FLAC of up to half a second from flac and ffmpeg,
# 8, 16 and 24 bits, mono and stereo, small and large blocks, with tags, a
# seek table and padding, and one piped (no total in STREAMINFO); every one
# decodes to audio, whole and live.
set -e
out=${1:?output folder}
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for b in 8 16 24; do
  sox -R -n -r 8000 -c 2 -b $b -t wavpcm "$tmp/$b.wav" synth 0.1 sine 440
  flac -s --no-padding -T TITLE=t -o "$out/w$b.flac" "$tmp/$b.wav"
done
sox -R -n -r 8000 -c 1 -b 16 -t wavpcm "$tmp/m.wav" synth 0.5 sine 440 vol 0.3
flac -s --no-padding -b 192 -o "$out/small-blocks.flac" "$tmp/m.wav"
flac -s --padding=512 -S 0.1s -T ARTIST=a -T TITLE=t -o "$out/seek-table.flac" "$tmp/m.wav"
flac -s -0 --no-padding -b 4096 -o "$out/fast.flac" "$tmp/m.wav"
# Piped: flac cannot go back to write the total.
sox -R -n -r 11025 -c 1 -b 16 -t raw - synth 0.3 sine 440 vol 0.3 |
  flac -s -c --padding=1024 --force-raw-format --endian=little --sign=signed --channels=1 --bps=16 \
    --sample-rate=11025 - > "$out/piped.flac"
sox -R -n -r 16000 -c 2 -b 16 -t wavpcm "$tmp/s.wav" synth 0.2 sine 440 sine 660 vol 0.3
ffmpeg -nostdin -v error -i "$tmp/s.wav" -c:a flac -fflags +bitexact "$tmp/ffmpeg.flac"
metaflac --remove --block-type=PADDING --dont-use-padding "$tmp/ffmpeg.flac"
cp "$tmp/ffmpeg.flac" "$out/ffmpeg.flac"
