#!/bin/sh
# Seeds for ogg_flac_decoder: FLAC in Ogg of up to half a second from flac
# and ffmpeg, mono and stereo, with tags, and one piped (no total); every
# one decodes to audio, whole and live.
set -e
out=${1:?output folder}
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
sox -R -n -r 8000 -c 1 -b 16 -t wavpcm "$tmp/m.wav" synth 0.1 sine 440
flac -s --ogg --serial-number=1 --no-padding -T TITLE=t -o "$out/mono.oga" "$tmp/m.wav"
sox -R -n -r 8000 -c 2 -b 16 -t wavpcm "$tmp/s.wav" synth 0.4 sine 440 sine 660 vol 0.3
flac -s --ogg --serial-number=2 --no-padding -b 576 -T ARTIST=a -o "$out/stereo.oga" "$tmp/s.wav"
sox -R -n -r 11025 -c 1 -b 16 -t raw - synth 0.3 sine 440 vol 0.3 |
  flac -s -c --ogg --padding=1024 --serial-number=3 --force-raw-format --endian=little --sign=signed \
    --channels=1 --bps=16 --sample-rate=11025 - > "$out/piped.oga"
ffmpeg -nostdin -v error -i "$tmp/s.wav" -c:a flac -f ogg -fflags +bitexact "$out/ffmpeg.oga"
