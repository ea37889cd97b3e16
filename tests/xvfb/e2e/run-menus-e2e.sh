#!/bin/bash
# The pad's menus and dialogs in the real program on a virtual X server:
# a right-click menu picked with the mouse, a key combination pressed in the
# hotkey dialog and then pressed globally (the effect heard at the wave
# layer), the bubble of a combination already taken, and a custom MP3 added
# through the real file chooser driven by keystrokes with a Chinese name
# typed into the name dialog. Screenshots of the menu, the dialogs and the
# bubble are left in the output folder (menus-*.png).
#
# usage: run-menus-e2e.sh PROGRAM SOURCE_DIR OUTPUT_DIR   (under tests/xvfb/with-xvfb.sh)
set -u
PROGRAM=$1 SRC=$2 OUT=$3
E2E_NAME=menus-e2e
source "$SRC/tests/xvfb/e2e/e2e-common.sh"

unset ZR5_HID_SOCKETS
export GTK_IM_MODULE=gtk-im-context-simple
SETTINGS=$XDG_DATA_HOME/KelvaroZr5/zr5config.ini
shot() { import -window root "$OUT/menus-$1.png" && pass "screenshot $OUT/menus-$1.png" || fail "screenshot $1"; }
# The settings file's text (UTF-16 with its byte-order mark).
settings_text() { python3 -c "import sys; print(open(sys.argv[1], 'rb').read().decode('utf-16'))" "$SETTINGS" 2>/dev/null; }
# true once the settings file has a line that matches.
settings_has() { settings_text | grep -q "$1"; }

"$PROGRAM" > "$LOG" 2>&1 &
APP=$!
PIDS+=("$APP")
WID=$(window 'KELVARO ZR5')
[ -n "$WID" ] || { echo "FAIL: no window"; cat "$LOG"; exit 1; }
wait_handled "$APP" || fail "the program did not finish starting"
# Client points of the first page's buttons (two columns, 45 apart).
EMBARRASS1="310 110"  # 3601, bound to Num 2
LAUGHTER="120 245"    # 3606, bound to Num 7
CUSTOM_TAB="372 80"
FIRST_BUTTON="120 110"
# Menu items are 26 high under a margin of 5, the menu's corner at the click.
item_y() { echo $((5 + 26 * $1 + 13)); }

# Right-click "Embarrass1": the menu with a hotkey; the sub-menu of "Save to
# device" on hover; "Modify hotkey" clicked with the mouse.
xdotool mousemove --window "$WID" $EMBARRASS1 click 3
wait_for popups_are "$APP" 1 || fail "no menu on a right-click"
read -r MX MY < <(pointer)
xdotool mousemove $((MX + 60)) $((MY + $(item_y 0)))
wait_for popups_are "$APP" 2 || fail "no sub-menu on hovering \"Save to device\""
wait_handled "$APP"
shot menu
xdotool mousemove $((MX + 60)) $((MY + $(item_y 1))) click 1
DLG=$(window 'Type in hotkey')
[ -n "$DLG" ] && pass "\"Modify hotkey\" opened the hotkey dialog" || fail "no hotkey dialog"
xdotool windowfocus --sync "$DLG"
xdotool key ctrl+alt+a
wait_handled "$APP"
shot hotkey-dialog
xdotool key Return
wait_for settings_has '^1=110E0000410003' && pass "Ctrl+Alt+A saved for Embarrass1" || fail "hotkey not saved: $(settings_text | grep -A3 HotKey)"

# The combination pressed while another client has the focus plays it.
xmessage -name other -geometry 200x80+10+10 "another client" &
PIDS+=("$!")
OWID=$(window other)
[ -n "$OWID" ] && xdotool windowfocus --sync "$OWID"
mark_capture
xdotool key ctrl+alt+a
check_capture zcr_gg1 && pass "Ctrl+Alt+A played zcr_gg1: $(cat "$SCRATCH/compare.out")" || fail "Ctrl+Alt+A did not play zcr_gg1"

# The same combination for "Little laughter": the bubble, nothing changed.
xdotool mousemove --window "$WID" $LAUGHTER click 3
wait_for popups_are "$APP" 1 || fail "no menu on a right-click"
read -r MX MY < <(pointer)
xdotool mousemove $((MX + 60)) $((MY + $(item_y 1))) click 1
DLG=$(window 'Type in hotkey')
xdotool windowfocus --sync "$DLG"
xdotool key ctrl+alt+a Return
[ -n "$(window tip)" ] || fail "no bubble for a combination already taken"
wait_handled "$APP"
shot bubble
settings_has '^6=160E0000670000' && pass "Little laughter keeps Num 7" || fail "Little laughter changed"

# "+" on the custom page: the file chooser, driven by keystrokes; then the
# name typed in Chinese (composed by the input method, by code) and
# English.
mkdir -p "$SCRATCH/music"
sox "$SRC/resources/sounds/zcr_gg1.wav" -r 44100 -c 2 "$SCRATCH/music/in.wav" 2>/dev/null
lame --quiet "$SCRATCH/music/in.wav" "$SCRATCH/music/my song.mp3" && rm "$SCRATCH/music/in.wav"
xdotool mousemove --window "$WID" $CUSTOM_TAB click 1
wait_handled "$APP"
xdotool mousemove --window "$WID" $FIRST_BUTTON click 1
CHOOSER=$(window 'Please select mp3 file')
[ -n "$CHOOSER" ] && pass "the file chooser opened" || fail "no file chooser"
choose_file "$APP" "$CHOOSER" "$SCRATCH/music/my song.mp3" || fail "the file chooser stayed open after Return"
NAME=$(window 'Modify Name')
[ -n "$NAME" ] && pass "the name dialog opened" || fail "no name dialog"
xdotool windowfocus --sync "$NAME"
# "我" composed through GTK's own input method by its code: the code shows
# in the name field while it is composed.
xdotool key --delay 50 ctrl+shift+u 6 2 1 1
wait_handled "$APP"
shot name-composing
xdotool key space
# "的" is not on the keyboard map either: it is composed by its code too
# (xdotool type would bind it to a spare key code and take that back at
# once, before the program has looked the key up).
xdotool key --delay 50 ctrl+shift+u 7 6 8 4 space
xdotool type --delay 50 " song"
wait_handled "$APP"
shot name-dialog
xdotool key Return
wait_for settings_has "^0=$SCRATCH/music/my song.mp3" && pass "the file is in the custom list" || fail "custom path not saved"
# The name's UTF-16 units in the record: 我 6211, 的 7684, space, s o n g.
wait_for settings_has '^0=010000001162847620007300' && pass "name \"我的 song\" saved" || fail "name not saved: $(settings_text | grep -A2 '\[DIY\]')"
mark_capture
xdotool mousemove --window "$WID" $FIRST_BUTTON click 1
wait_for capture_changed && pass "the new custom effect plays" || fail "the custom effect did not play"
shot custom-page

# A click on the pad while a menu is up only dismisses the menu: the effect
# under the pointer does not play (the menu holds the pointer). The menu
# opens at the right end of the custom effect's button, the click falls on
# its left end. The click is handled once the menu is gone and the program
# rests; a play it started would have opened the device by then.
xdotool mousemove --window "$WID" 190 110 click 3
wait_for popups_are "$APP" 1 || fail "no menu on a right-click"
mark_capture
xdotool mousemove --window "$WID" 60 110 click 1
wait_for popups_are "$APP" 0 || fail "a click behind the menu left it up"
wait_handled "$APP"
capture_changed && fail "a click behind the menu played an effect" || pass "a click behind the menu only dismissed it"
xdotool mousemove --window "$WID" 60 110 click 1
wait_for capture_changed && pass "the next click plays" || fail "the click after the menu did not play"

if [ "$FAILED" != 0 ]; then
    echo "--- program log"; cat "$LOG"
    exit 1
fi
rm -rf "$SCRATCH"
exit 0
