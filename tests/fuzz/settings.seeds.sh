#!/usr/bin/env bash
# Seeds: settings files in UTF-16LE with its byte-order mark and in UTF-8,
# with custom effects (stored records with their checksums), their paths, a
# hotkey table and the configuration section; and damaged ones: no "count",
# a count lower than the entries, a file cut in a line, one NUL, an odd byte.
set -euo pipefail
out=$1
python3 - "$out" <<'PY'
import sys, struct
out = sys.argv[1]
def record(kind, name):
    units = name.encode('utf-16-le')[:48]
    data = struct.pack('<I', kind) + units + b'\0' * (50 - len(units))
    return data.hex().upper() + format(sum(data) & 0xFF, '02X')
def hotkey(effect, code):
    data = struct.pack('<ii', effect, code)
    return data.hex().upper() + format(sum(data) & 0xFF, '02X')
text = ("[DIY]\r\ncount=2\r\n0=" + record(1, "掌声") + "\r\n1=" + record(1, "drums") + "\r\n"
        "[DIYPath]\r\n0=/tmp/a.mp3\r\n1=/tmp/b.mp3\r\n"
        "[HotKey]\r\ncount=2\r\n0=" + hotkey(6000, 0x0241) + "\r\n1=" + hotkey(3600, 0x70) + "\r\n"
        "[Config]\r\nVolume=76\r\nTopMost=0\r\nEnableHotKey=1\r\n")
open(out + '/utf16.ini', 'wb').write(b'\xff\xfe' + text.encode('utf-16-le'))
open(out + '/utf8.ini', 'wb').write(text.encode('utf-8'))
open(out + '/utf8-bom.ini', 'wb').write(b'\xef\xbb\xbf' + text.encode('utf-8'))
utf16 = b'\xff\xfe' + text.encode('utf-16-le')
open(out + '/no-count.ini', 'wb').write(b'\xff\xfe' + text.replace("count=2\r\n0=" + record(1, "掌声"), "0=" + record(1, "掌声")).encode('utf-16-le'))
open(out + '/count-lower.ini', 'wb').write(b'\xff\xfe' + text.replace("[DIY]\r\ncount=2", "[DIY]\r\ncount=1").encode('utf-16-le'))
cut = utf16.index('/tmp/b.mp3'.encode('utf-16-le')) + 8
open(out + '/cut-in-a-line.ini', 'wb').write(utf16[:cut])
nul = utf16.index('/tmp/a.mp3'.encode('utf-16-le')) + 4
open(out + '/one-nul.ini', 'wb').write(utf16[:nul] + b'\0\0' + utf16[nul + 2:])
open(out + '/odd-byte.ini', 'wb').write(utf16[:nul] + b'\0' + utf16[nul:])
PY
