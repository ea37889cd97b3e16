#!/usr/bin/env bash
# Seeds: the settings seeds without their byte-order marks.
set -euo pipefail
out=$1
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
bash "$(dirname "$0")/settings.seeds.sh" "$tmp"
tail -c +3 "$tmp/utf16.ini" > "$out/utf16"
