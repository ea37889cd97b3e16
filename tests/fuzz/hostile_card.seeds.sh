#!/usr/bin/env bash
# Seeds for the hostile card: scripts (see hostile_card.cpp) of a card that
# answers well, one that answers twice, late or not at all, one that sends
# short and long reports, and one with bad CRCs and a wrong status.
set -euo pipefail
out=${1:?output folder}
mkdir -p "$out"
python3 - "$out" <<'PY'
import sys, os
out = sys.argv[1]
def requests(*reqs):
    b = bytes([len(reqs) - 1])
    for pick, payload, timing in reqs:
        b += bytes([pick, payload, timing])
    return b
# one reply: count, how, then the bytes the report takes (one per 8 bytes)
def reply(how, fill=0x11, length=None):
    b = bytes([how])
    if how & 3 == 1: b += bytes([length])
    if how & 3 == 2: b += bytes([length])
    n = 40 if how & 3 in (0, 3) else (length % 40 if how & 3 == 1 else 41 + length % 24)
    return b + bytes([fill]) * ((n + 7) // 8)
def answer(*replies):
    return bytes([len(replies)]) + b"".join(replies)
good = 4 | 8 | 16
seeds = {
    "well-behaved": requests((0, 1, 20), (1, 2, 20), (2, 1, 20), (3, 0, 20)) + answer() + answer(reply(good)) * 4,
    "twice-and-silent": requests((2, 1, 21), (2, 0, 21), (2, 1, 21)) + answer(reply(0, 0x30)) + answer(reply(good), reply(good, 0x22)) + answer() + answer() + answer() + answer(reply(good)),
    "odd-lengths": requests((0, 3, 22), (1, 3, 22)) + answer() + answer(reply(good | 1, 0, 39), reply(good | 2, 0, 5)) + answer(reply(good | 1, 0, 1)) + answer(reply(good)),
    "bad-crc-and-status": requests((3, 9, 20), (3, 9, 20)) + answer() + answer(reply(4 | 8, 0x55)) + answer(reply(4 | 16, 0x55)) + answer(reply(good, 0x55)),
}
for name, data in seeds.items():
    open(os.path.join(out, name), "wb").write(data)
PY
