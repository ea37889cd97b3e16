#!/usr/bin/env bash
# Seeds: a few 40-byte replies (zeroed, and with command and status bytes).
set -euo pipefail
out=$1
head -c 40 /dev/zero > "$out/zero"
{ printf '\x5a\x92\x00\x00'; head -c 36 /dev/zero; printf '\x5a\x94\x01\x00'; head -c 36 /dev/zero; } > "$out/two"
