#!/usr/bin/env bash
# Seeds for the crash dump reader: a small core file with the notes the
# crash handler writes and one memory segment, and the same cut short.
set -euo pipefail
out=${1:?output folder}
mkdir -p "$out"
python3 - "$out" <<'PY'
import struct, sys
out = sys.argv[1]
def note(owner, kind, desc):
    name = owner.encode() + b"\0"
    pad = lambda b: b + b"\0" * (-len(b) % 4)
    return struct.pack("<III", len(name), len(desc), kind) + pad(name) + pad(desc)
prstatus = bytearray(336); struct.pack_into("<h", prstatus, 12, 11); struct.pack_into("<i", prstatus, 32, 4321)
siginfo = bytearray(128); struct.pack_into("<iii", siginfo, 0, 11, 0, 1); struct.pack_into("<Q", siginfo, 16, 16)
maps = b"00400000-00401000 r-xp 00000000 08:01 41 /x/m\n00500000-00501000 rw-p 00000000 00:00 0 [heap]\n"
notes = (note("CORE", 1, bytes(prstatus)) + note("CORE", 0x53494749, bytes(siginfo)) +
         note("ZR5", 0x5A523501, struct.pack("<qiI", 1804237447, 3600, 0)) +
         note("ZR5", 0x5A523502, b"module=m\nexe=/x/m\n") + note("ZR5", 0x5A523503, maps) +
         note("ZR5", 0x5A523504, struct.pack("<QQ", 0x400123, 0x500010)))
memory = b"memory-bytes"
notes_at = 64 + 2 * 56
ident = b"\x7fELF" + bytes([2, 1, 1, 0]) + bytes(8)
ehdr = ident + struct.pack("<HHIQQQIHHHHHH", 4, 62, 1, 0, 64, 0, 0, 64, 56, 2, 0, 0, 0)
phdrs = (struct.pack("<IIQQQQQQ", 4, 0, notes_at, 0, 0, len(notes), 0, 4) +
         struct.pack("<IIQQQQQQ", 1, 6, notes_at + len(notes), 0x500000, 0, len(memory), 4096, 4096))
core = ehdr + phdrs + notes + memory
open(out + "/core.dmp", "wb").write(core)
open(out + "/cut.dmp", "wb").write(core[:-4])
PY
