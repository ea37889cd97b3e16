#!/usr/bin/env bash
# Seeds: the settings seeds without their byte-order marks.
set -euo pipefail
out=$1
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
bash "$(dirname "$0")/settings.seeds.sh" "$tmp"
for seed in utf16 cut-in-a-line one-nul odd-byte; do
  tail -c +3 "$tmp/$seed.ini" > "$out/$seed"
done
