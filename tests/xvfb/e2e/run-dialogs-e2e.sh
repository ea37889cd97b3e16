#!/bin/bash
# The pad's dialogs hold the pad, in the real program on a virtual X server
# with or without a window manager (openbox): the hotkey dialog and the name
# dialog open centred over the pad with the keyboard focus (the test never
# gives it to them); while one is open a right-click on another effect opens
# no menu, a left click plays nothing, a pad hotkey plays nothing, and the
# dialog keeps the focus, and a window manager's Close of the pad leaves the
# pad and the dialog as they are; Escape (typed to whatever has the focus) closes it;
# then the pad answers again. Then five custom effects are renamed in a row,
# each dialog answered with one Return: all five names are saved (a Return
# whose release went to no window of the program used to make the next one
# count as a held key's repeat). Screenshots: dialogs-*.png.
#
# usage: run-dialogs-e2e.sh PROGRAM SOURCE_DIR OUTPUT_DIR [wm]   (under tests/xvfb/with-xvfb.sh)
set -u
PROGRAM=$1 SRC=$2 OUT=$3 MODE=${4:-}
E2E_NAME=dialogs-e2e${MODE:+-$MODE}
source "$SRC/tests/xvfb/e2e/e2e-common.sh"
SUFFIX=${MODE:+-$MODE}
unset ZR5_HID_SOCKETS
SETTINGS=$XDG_DATA_HOME/KelvaroZr5/zr5config.ini

if [ "$MODE" = wm ]; then
    start_wm || { echo "FAIL: openbox did not take the screen"; cat "$SCRATCH/openbox.log"; exit 1; }
fi

# Five custom effects (one MP3 under five names), written as the program
# writes its settings: hotkeys on, the default hotkeys (Num 1 plays 3600).
mkdir -p "$SCRATCH/music" "$(dirname "$SETTINGS")"
sox "$SRC/resources/sounds/zcr_gg1.wav" -r 44100 -c 1 "$SCRATCH/music/in.wav" trim 0 0.5 2>/dev/null
lame --quiet "$SCRATCH/music/in.wav" "$SCRATCH/music/e0.mp3" && rm "$SCRATCH/music/in.wav"
for i in 1 2 3 4; do cp "$SCRATCH/music/e0.mp3" "$SCRATCH/music/e$i.mp3"; done
python3 - "$SETTINGS" "$SCRATCH/music" <<'PY'
import struct, sys
path, music = sys.argv[1], sys.argv[2]
def record(name):  # kind 1, 25 UTF-16 units of name, then a byte sum
    raw = struct.pack('<I', 1) + name.encode('utf-16-le').ljust(50, b'\0')
    return raw.hex().upper() + '%02X' % (sum(raw) & 0xFF)
lines = ['[Config]', 'Volume=50', 'TopMost=0', 'EnableHotKey=1', '[DIY]', 'count=5']
lines += ['%d=%s' % (i, record('e%d' % i)) for i in range(5)]
lines += ['[DIYPath]'] + ['%d=%s/e%d.mp3' % (i, music, i) for i in range(5)]
open(path, 'wb').write('\ufeff'.encode('utf-16-le') + ('\r\n'.join(lines) + '\r\n').encode('utf-16-le'))
PY
# The custom effects' names as saved, in order.
saved_names() {
    python3 - "$SETTINGS" <<'PY'
import re, sys
text = open(sys.argv[1], 'rb').read().decode('utf-16')
diy = text.split('[DIY]')[1].split('[')[0]
for key, value in sorted(re.findall(r'^(\d+)=([0-9A-F]+)', diy, re.M), key=lambda kv: int(kv[0])):
    print(bytes.fromhex(value[8:108]).decode('utf-16-le').split('\0')[0])
PY
}

shot() { import -window root "$OUT/dialogs$SUFFIX-$1.png" && pass "screenshot $OUT/dialogs$SUFFIX-$1.png" || fail "screenshot $1"; }
# The program's visible windows (the pad, a dialog, a menu).
windows() { xdotool search --onlyvisible --pid "$APP" 2>/dev/null | wc -l; }
windows_are() { [ "$(windows)" = "$1" ]; }
windows_above() { [ "$(windows)" -gt "$1" ]; }
centre() { xdotool getwindowgeometry --shell "$1" | awk -F= '/^X=/{x=$2} /^Y=/{y=$2} /^WIDTH=/{w=$2} /^HEIGHT=/{h=$2} END{print x + int(w / 2), y + int(h / 2)}'; }
# true while window $1 has the keyboard focus.
has_focus() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]; }
# Item index of the menu that a right-click at a client point of the pad
# opens (items 26 high under a margin of 5, the menu's corner at the click).
# The item is clicked once the menu is up and holds the pointer.
menu_item() {
    xdotool mousemove --window "$WID" $1 $2 click 3
    wait_for popups_are "$APP" 1 || echo "note: no menu on the right-click at $1,$2"
    wait_handled "$APP"
    local mx my
    read -r mx my < <(pointer)
    xdotool mousemove $((mx + 60)) $((my + 5 + 26 * $3 + 13)) click 1
}

"$PROGRAM" > "$LOG" 2>&1 &
APP=$!
PIDS+=("$APP")
WID=$(window 'KELVARO ZR5')
[ -n "$WID" ] || { echo "FAIL: no window"; cat "$LOG"; exit 1; }
wait_handled "$APP" || fail "the program did not finish starting"
# The hotkeys are read on a thread of their own; the waits below see it.
[ -n "$(hotkey_threads "$APP")" ] && pass "the hotkey thread is in sight of the waits" ||
    fail "no thread named zr5-hotkeys: the waits cannot see a hotkey handed on"
# Away from the screen's centre, where a dialog of nobody's opens; the
# program must have heard of the move to centre its dialogs over the pad.
xdotool windowmove --sync "$WID" 60 40
wait_moved "$APP" || fail "the program did not take its new place"
FIRST="120 110"       # 3600, bound to Num 1 (the first custom effect on that page)
SECOND="310 110"      # 3601, bound to Num 2 (the second)
CUSTOM_TAB="372 80"
HOST_TAB="40 80"
custom_button() { echo $(($1 % 2 ? 310 : 120)) $((110 + 45 * ($1 / 2))); }

# With a dialog open: it has the focus and sits over the pad; the pad takes
# no click, opens no menu, plays no hotkey; Escape closes the dialog.
holds_the_pad() {
    local title=$1 what=$2 dlg
    dlg=$(window "$title")
    [ -n "$dlg" ] && pass "$what opened" || { fail "$what did not open"; return; }
    wait_for has_focus "$dlg" && pass "$what has the keyboard focus" ||
        fail "$what opened without the focus (focus on $(xdotool getwindowfocus getwindowname 2>/dev/null))"
    local dx dy px py
    centred() {
        read -r dx dy < <(centre "$dlg")
        read -r px py < <(centre "$WID")
        [ $((dx - px)) -ge -3 ] && [ $((dx - px)) -le 3 ] && [ $((dy - py)) -ge -3 ] && [ $((dy - py)) -le 3 ]
    }
    wait_for centred && pass "$what is centred over the pad" || fail "$what centred at $dx,$dy, the pad at $px,$py"
    wait_handled "$APP"
    shot "$3"
    # Each input behind the dialog below is checked once it has been
    # handled (wait_settled): a menu, a play or a change of focus it caused
    # would have begun by then.
    local before
    before=$(windows)
    xdotool mousemove --window "$WID" $FIRST click 3
    wait_settled "$APP"
    [ "$(windows)" = "$before" ] && pass "a right-click on the pad behind the $what opens nothing" ||
        { fail "a right-click behind the $what opened a window"; shot "$3-menu"; xdotool key Escape; wait_for windows_are "$before"; }
    mark_capture
    xdotool mousemove --window "$WID" $FIRST click 1
    wait_settled "$APP"
    capture_changed && fail "a click on the pad behind the $what played" || pass "a click behind the $what plays nothing"
    [ "$(windows)" = "$before" ] || fail "a click behind the $what opened a window"
    mark_capture
    xdotool key KP_1
    wait_settled "$APP"
    capture_changed && fail "a hotkey played while the $what was open" || pass "a hotkey plays nothing while the $what is open"
    has_focus "$dlg" && pass "the $what kept the focus" || fail "the $what lost the focus"
    # The window manager's (or a taskbar's) Close of the pad: the pad stays,
    # the dialog keeps running with the focus. The request has reached the
    # server when wm-close.py returns; it is checked once the program has
    # handled it.
    python3 "$SRC/tests/xvfb/e2e/wm-close.py" "$WID" || fail "could not ask the pad to close"
    wait_settled "$APP"
    kill -0 "$APP" 2>/dev/null && xdotool search --onlyvisible --name '^KELVARO ZR5$' > /dev/null &&
        pass "a Close of the pad behind the $what leaves the pad" || fail "a Close of the pad behind the $what closed it"
    [ -n "$(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null)" ] && has_focus "$dlg" &&
        pass "the $what runs on with the focus after the Close" || fail "the $what lost the focus or closed on the Close"
    shot "$3-closed"
    xdotool key Escape
    wait_for window_gone "$title" && pass "Escape closed the $what" ||
        { fail "Escape did not close the $what"; xdotool key --window "$dlg" Escape; wait_for window_gone "$title"; }
}

# true once the capture held still while the program came to rest: a play
# is written in one burst (the null sink does not pace), so it is all in.
capture_stamp() { echo "$(capture_size) $(capture_time)"; }
capture_still() {
    local before
    before=$(capture_stamp)
    wait_handled "$APP" && [ "$(capture_stamp)" = "$before" ]
}

# After a dialog: the pad opens its menu, plays a click and a hotkey.
pad_answers() {
    local before
    wait_settled "$APP"
    before=$(windows)
    xdotool mousemove --window "$WID" $FIRST click 3
    wait_for windows_above "$before" && pass "after the $1 a right-click opens the menu" || fail "after the $1 no menu"
    wait_handled "$APP"
    xdotool key Escape
    wait_for windows_are "$before" || fail "after the $1 Escape did not close the menu"
    mark_capture
    xdotool mousemove --window "$WID" $FIRST click 1
    wait_for capture_changed && pass "after the $1 a click plays" || fail "after the $1 a click did not play"
    # The hotkey's play is told from the click's once all of the click's
    # is in the capture.
    wait_for capture_still || fail "after the $1 the click's play did not end"
    mark_capture
    xdotool key KP_1
    wait_for capture_changed && pass "after the $1 a hotkey plays" || fail "after the $1 the hotkey did not play"
    wait_for capture_still || fail "after the $1 the hotkey's play did not end"
}

# "Modify hotkey" on 3601.
menu_item $SECOND 1
holds_the_pad 'Type in hotkey' 'hotkey dialog' hotkey
pad_answers 'hotkey dialog'

# "Rename" on the first custom effect (the fifth item in the custom menu is
# "Delete File": load, set hotkey, rename, delete).
xdotool mousemove --window "$WID" $CUSTOM_TAB click 1
wait_settled "$APP"
menu_item $(custom_button 0) 2
holds_the_pad 'Modify Name' 'name dialog' name
xdotool mousemove --window "$WID" $HOST_TAB click 1
pad_answers 'name dialog'

# Five renames in a row, each answered with one Return to whatever has the
# focus.
xdotool mousemove --window "$WID" $CUSTOM_TAB click 1
wait_settled "$APP"
NAMES=(Alpha Bravo Charlie Delta Echo)
for i in 0 1 2 3 4; do
    menu_item $(custom_button $i) 2
    DLG=$(window 'Modify Name')
    [ -n "$DLG" ] || { fail "rename $i: no dialog"; continue; }
    # The name is typed to whatever has the focus, once the dialog has it.
    wait_for has_focus "$DLG" || echo "note: rename $i: the dialog has not the focus"
    wait_handled "$APP"
    xdotool type --delay 30 "${NAMES[$i]}"
    [ $i = 2 ] && { wait_handled "$APP"; shot rename; }
    xdotool key Return
    wait_for window_gone 'Modify Name' && pass "rename $i: one Return closed the dialog" ||
        { fail "rename $i: the dialog stayed after Return"; xdotool key Escape; wait_for window_gone 'Modify Name'; }
    wait_settled "$APP"
done
all_saved() { [ "$(saved_names | tr '\n' ' ')" = "Alpha Bravo Charlie Delta Echo " ]; }
wait_for all_saved && pass "all five names saved" || fail "names saved: $(saved_names | tr '\n' ' ')"
wait_handled "$APP"
shot renamed

if [ "$FAILED" != 0 ]; then
    echo "--- program log"; cat "$LOG"
    exit 1
fi
rm -rf "$SCRATCH"
exit 0
