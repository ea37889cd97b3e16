#!/bin/bash
# Loading a custom effect into key B of the card through the real program on
# a virtual X server: the MP3 added through the file chooser, the effect's
# context menu "载入设备" > "按键B" picked with the mouse, the send window
# shown while the card simulator (slowed for a stretch) takes the chunks,
# then the frames the card recorded checked: one header for key B, chunks
# 0..n-1, all valid. A window manager's Close of the pad during the transfer
# changes nothing. A screenshot of the send window mid-transfer is left in
# the output folder (send-window.png), and no "QeWavForm" file is left.
#
# usage: run-send-e2e.sh PROGRAM SIMULATOR SOURCE_DIR OUTPUT_DIR   (under tests/xvfb/with-xvfb.sh)
set -u
PROGRAM=$1 SIM=$2 SRC=$3 OUT=$4
E2E_NAME=send-e2e
source "$SRC/tests/xvfb/e2e/e2e-common.sh"

export TMPDIR=$SCRATCH/tmp
mkdir -p "$TMPDIR"
CARD=$SCRATCH/card.sock
RECORD=$SCRATCH/frames.txt
export ZR5_HID_SOCKETS=$CARD
shot() { import -window root "$OUT/$1.png" && pass "screenshot $OUT/$1.png" || fail "screenshot $1"; }
SETTINGS=$XDG_DATA_HOME/KelvaroZr5/zr5config.ini
# true once the settings file (UTF-16 with its byte-order mark) has a line
# that matches.
settings_has() {
    python3 -c "import sys; print(open(sys.argv[1], 'rb').read().decode('utf-16'))" "$SETTINGS" 2>/dev/null |
        grep -q "$1"
}
SENDING='Data is being transmitted. Please wait'

# A 12-second tone (under the keys' 15 s: no notice before the transfer).
mkdir -p "$SCRATCH/music"
sox -q -n -r 44100 -c 2 -b 16 "$SCRATCH/music/in.wav" synth 12 sine 1000 vol 0.5
lame --quiet "$SCRATCH/music/in.wav" "$SCRATCH/music/tone.mp3" && rm "$SCRATCH/music/in.wav"
MP3_SUM=$(md5sum < "$SCRATCH/music/tone.mp3")

"$PROGRAM" > "$LOG" 2>&1 &
APP=$!
PIDS+=("$APP")
WID=$(window 'KELVARO ZR5')
[ -n "$WID" ] || { echo "FAIL: no window"; cat "$LOG"; exit 1; }
wait_handled "$APP" || fail "the program did not finish starting"
# The card is plugged in while the pad runs. Replies to chunks 2000..5000
# come 3 ms late, so the send window stays up a while.
"$SIM" --socket "$CARD" --vid 1209 --pid 31 --record "$RECORD" --late-ms 3 --fault late-reply:2000:3000 \
    > "$SCRATCH/sim.out" 2>&1 &
SIM_PID=$!
PIDS+=("$SIM_PID")
wait_for grep -q 'device arrived, opened' "$LOG" && pass "the card arrived and was opened" || fail "the card was not opened"
CUSTOM_TAB="372 80"
FIRST_BUTTON="120 110"
item_y() { echo $((5 + 26 * $1 + 13)); }

# The MP3 added as the first custom effect.
xdotool mousemove --window "$WID" $CUSTOM_TAB click 1
wait_handled "$APP"
xdotool mousemove --window "$WID" $FIRST_BUTTON click 1
CHOOSER=$(window 'Please select mp3 file')
[ -n "$CHOOSER" ] || { fail "no file chooser"; cat "$LOG"; exit 1; }
choose_file "$APP" "$CHOOSER" "$SCRATCH/music/tone.mp3" || fail "the file chooser stayed open after Return"
NAME=$(window 'Modify Name')
[ -n "$NAME" ] || { fail "no name dialog"; cat "$LOG"; exit 1; }
xdotool windowfocus --sync "$NAME"
xdotool type --delay 50 "tone"
xdotool key Return
wait_for window_gone 'Modify Name' || fail "the name dialog stayed"
wait_for settings_has "^0=$SCRATCH/music/tone.mp3" || fail "the MP3 is not in the custom list"

# Right-click it: "载入设备" opens its sub-menu on hover; the second item of
# the sub-menu is key B. Each pointer move is handled (what it lights
# painted) before the next input.
xdotool windowfocus --sync "$WID"
wait_handled "$APP"
xdotool mousemove --window "$WID" $FIRST_BUTTON
wait_handled "$APP"
xdotool click 3
wait_for popups_are "$APP" 1 || fail "no menu on a right-click"
read -r MX MY < <(pointer)
xdotool mousemove $((MX + 60)) $((MY + $(item_y 0)))
wait_for popups_are "$APP" 2 || fail "no sub-menu on hovering \"载入设备\""
wait_handled "$APP"
shot send-menu
# Into the sub-menu along its first item's row, then down to key B.
SUB_X=${SUB_X:-$((MX + 200))}
xdotool mousemove $((SUB_X)) $((MY + $(item_y 0)))
wait_handled "$APP"
xdotool mousemove $((SUB_X)) $((MY + $(item_y 1)))
wait_handled "$APP"
xdotool click 1
SEND=$(window "$SENDING")
[ -n "$SEND" ] && pass "the send window opened" || fail "no send window"
wait_handled "$APP"
shot send-window
# The user cannot end it: Escape and Alt+F4 change nothing (checked once
# the keys are handled).
[ -n "$SEND" ] && xdotool windowfocus --sync "$SEND" key Escape alt+F4
wait_handled "$APP"
window_gone "$SENDING" && fail "the send window ended early" || pass "Escape and Alt+F4 leave the send window open"
# The window manager's (or a taskbar's) Close of the pad under the transfer:
# nothing but the send window coming forward; the transfer goes on (checked
# once the request is handled).
python3 "$SRC/tests/xvfb/e2e/wm-close.py" "$WID" || fail "could not ask the pad to close"
wait_handled "$APP"
kill -0 "$APP" 2>/dev/null && ! window_gone 'KELVARO ZR5' && ! window_gone "$SENDING" \
    && pass "a Close of the pad under the transfer leaves the pad and the send window" || fail "the Close ended the pad or the transfer"
shot send-close
WAIT_SECONDS=60 wait_for window_gone "$SENDING" && pass "the send window ended itself" || fail "the send window is still open"
# A failure notice would follow the send window's end in the same handling.
wait_handled "$APP"
[ -z "$(xdotool search --onlyvisible --name '^(提示|Prompt|Notice)$')" ] && pass "no failure notice" || { fail "a notice showed"; shot send-notice; }

kill -0 "$APP" 2>/dev/null && ! window_gone 'KELVARO ZR5' \
    && pass "the pad runs on after the transfer" || fail "the pad went after the transfer"
stop "$SIM_PID" "the card simulator"
python3 - "$RECORD" <<'PY' && pass "the card got one header for key B and every chunk in order" || fail "frames wrong"
import sys
lines = [l.split() for l in open(sys.argv[1])]
bad = [l for l in lines if l[0] != "ok"]
if bad: sys.exit("invalid frames: %d" % len(bad))
frames = [bytes.fromhex(l[1]) for l in lines]
# The report id comes first when the record holds it.
frames = [f[1:] if len(f) == 41 else f for f in frames]
head = frames[0]
if head[0] != 0x92 or head[4] != 2: sys.exit("header %s" % head.hex())
chunks = head[5] | head[6] << 8
# A chunk whose reply came after its wait (a loaded machine) is sent again
# at once, the same frame: a retry, not a second chunk.
sent = [f for n, f in enumerate(frames[1:]) if n == 0 or f != frames[n]]
if len(sent) != chunks: sys.exit("%d chunks sent of %d" % (len(sent), chunks))
image = b"".join(f[4:36] for f in sent)
for i, f in enumerate(sent):
    if f[0] != 0x94 or (f[1] | f[2] << 8) != i: sys.exit("chunk %d" % i)
if image[:4] != b"RIFF" or image[22:24] != b"\x01\x00" or int.from_bytes(image[24:28], "little") != 48000:
    sys.exit("image header %s" % image[:44].hex())
length = int.from_bytes(image[4:8], "little") + 8
if (head[7] | head[8] << 8) != length & 0xFFFF: sys.exit("length field")
if not 12 * 96000 < length - 44 < 12 * 96000 + 20000: sys.exit("length %d" % length)
print("%d chunks, image %d bytes" % (chunks, length))
PY
[ "$(md5sum < "$SCRATCH/music/tone.mp3")" = "$MP3_SUM" ] && pass "the MP3 is unchanged" || fail "the MP3 changed"
[ -z "$(ls "$TMPDIR" | grep '^QeWavForm')" ] && pass "no temporary file left" || fail "left: $(ls "$TMPDIR")"

if [ "$FAILED" != 0 ]; then
    echo "--- program log"; cat "$LOG"
    exit 1
fi
rm -rf "$SCRATCH"
exit 0
