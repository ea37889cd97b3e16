#!/usr/bin/env bash
# Seeds: the program's own layouts.
set -euo pipefail
out=$1
root="$(cd "$(dirname "$0")/../.." && pwd)"
for f in "$root"/resources/layout/*.xml; do cp "$f" "$out/"; done
