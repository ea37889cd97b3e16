#!/bin/sh
# Seeds for ogg_decoder: Ogg Vorbis of up to a second from oggenc and from
# ffmpeg's libvorbis, at the rates and qualities whose headers differ (the
# set-up header alone takes 2-4 KB), mono and stereo, with tags; every one
# decodes to audio, whole and live.
set -e
out=${1:?output folder}
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
sox -R -n -r 22050 -c 1 -b 16 "$tmp/m.wav" synth 1 sine 300-3000 vol 0.5
sox -R -n -r 44100 -c 2 -b 16 "$tmp/s.wav" synth 0.5 sine 300:900 sine 500 vol 0.5
sox -R -n -r 48000 -c 2 -b 16 "$tmp/h.wav" synth 0.25 sine 440 sine 2000-6000 vol 0.5
oggenc -Q -q 0 --serial 1 -c TITLE=t -o "$out/mono.ogg" "$tmp/m.wav"
oggenc -Q -q 2 --serial 2 -c ARTIST=a -c COVERART=AQID -o "$out/stereo.ogg" "$tmp/s.wav"
oggenc -Q -q -1 --resample 8000 --serial 3 -o "$out/low-rate.ogg" "$tmp/m.wav"
oggenc -Q -q 6 --serial 4 -o "$out/high-quality.ogg" "$tmp/h.wav"
ffmpeg -nostdin -v error -i "$tmp/m.wav" -ar 11025 -c:a libvorbis -q:a 1 -metadata title=f -fflags +bitexact \
  "$out/ffmpeg.ogg"
