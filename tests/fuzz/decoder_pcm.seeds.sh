#!/usr/bin/env bash
# Seeds: headerless PCM in the set-ups the first byte selects.
set -euo pipefail
out=$1
. "$(dirname "$0")/SeedTools.sh"
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
tone 0.05 8000 2 "$tmp/t.wav"
sox "$tmp/t.wav" -t raw -b 16 -e signed-integer "$tmp/s16.raw"
sox "$tmp/t.wav" -t raw -b 8 -e unsigned-integer "$tmp/u8.raw"
prefix 0c "$tmp/s16.raw" "$out/s16-stereo.raw"
prefix 09 "$tmp/s16.raw" "$out/s16-mono.raw"
prefix 14 "$tmp/u8.raw" "$out/u8.raw"
prefix 8c "$tmp/s16.raw" "$out/s16-live.raw"
