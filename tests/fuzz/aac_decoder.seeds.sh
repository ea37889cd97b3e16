#!/bin/sh
# Seeds for aac_decoder: ADTS of up to a second from ffmpeg and faac, mono
# and stereo, one with ID3v2; every one decodes to audio.
set -e
out=${1:?output folder}
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
sox -R -n -r 22050 -c 1 -b 16 "$tmp/m.wav" synth 0.15 sine 440
sox -R -n -r 44100 -c 2 -b 16 "$tmp/s.wav" synth 0.1 sine 300:900
ffmpeg -nostdin -v error -i "$tmp/m.wav" -c:a aac -b:a 32k -f adts "$out/mono.aac"
ffmpeg -nostdin -v error -i "$tmp/s.wav" -c:a aac -b:a 64k -f adts -write_id3v2 1 -metadata title=t "$out/stereo.aac"
sox -R -n -r 16000 -c 1 -b 16 "$tmp/long.wav" synth 1 sine 300-3000 vol 0.5
faac -q 50 -o "$out/faac-mono.aac" "$tmp/long.wav" 2> /dev/null
sox -R -n -r 44100 -c 2 -b 16 "$tmp/s2.wav" synth 0.4 sine 300-3000 sine 500 vol 0.5
faac -b 48 -o "$out/faac-stereo.aac" "$tmp/s2.wav" 2> /dev/null
