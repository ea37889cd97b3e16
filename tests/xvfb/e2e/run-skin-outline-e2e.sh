#!/bin/bash
# Skinned windows on a screen without a compositor (plain Xvfb; with "wm",
# openbox too): the main window and the hotkey dialog are cut to their skin,
# so no frame (the skin's shadow drawn over white) shows around them. Over
# a magenta backdrop every pixel between a window's edge and its skin must
# be what the screen showed before the window came, and the skin's own edge
# must not. The English pad's
# hotkey dialog for an effect without a hotkey shows "None". Pictures of
# both windows are left in the output folder (outline-*[-wm].png).
#
# usage: run-skin-outline-e2e.sh PROGRAM SOURCE_DIR OUTPUT_DIR [wm]   (under tests/xvfb/with-xvfb.sh)
set -u
PROGRAM=$1 SRC=$2 OUT=$3 MODE=${4:-}
E2E_NAME=outline-e2e${MODE:+-$MODE}
source "$SRC/tests/xvfb/e2e/e2e-common.sh"
SUFFIX=${MODE:+-$MODE}
unset ZR5_HID_SOCKETS

if [ "$MODE" = wm ]; then
    start_wm || { echo "FAIL: no window manager"; exit 1; }
fi
# The colour of the screen at X Y, as "#RRGGBB".
screen_color() {
    import -silent -window root -crop "1x1+$1+$2" +repage -depth 8 txt:- 2>/dev/null | awk 'NR == 2 { print $3 }'
}
backdrop_shown() { [ "$(screen_color 640 512)" = "#FF00FF" ]; }
# true once window $1 is cut to a shape of its own.
shaped() { xwininfo -shape -id "$1" 2>/dev/null | grep -q 'Window shape extents'; }
# Waits until the program (and the window manager, when there is one) has
# handled all it was sent: what is on the screen is what it drew.
settled() { wait_handled "$PROG" && { [ -z "$WM" ] || wait_handled "$WM"; }; }

xmessage -name backdrop -bg magenta -fg magenta -geometry 1280x1024+0+0 " " > /dev/null 2>&1 &
PIDS+=("$!")
window backdrop > /dev/null && wait_for backdrop_shown && { [ -z "$WM" ] || wait_handled "$WM"; } ||
    { echo "FAIL: no backdrop"; exit 1; }
# "X Y W H" of a window on the screen.
geometry() {
    xwininfo -id "$1" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
                             /Width:/ { w = $NF } /Height:/ { h = $NF } END { print x, y, w, h }'
}
# Pixels of a rectangle of a screenshot that differ from another's.
differing() {
    convert "$1" -crop "$5x$6+$3+$4" +repage "$SCRATCH/a.png"
    convert "$2" -crop "$5x$6+$3+$4" +repage "$SCRATCH/b.png"
    compare -metric AE "$SCRATCH/a.png" "$SCRATCH/b.png" null: 2>&1
}
# check_outline NAME WID BEFORE SKIN_LEFT SKIN_TOP SKIN_RIGHT_GAP SKIN_BOTTOM_GAP:
# photographs the screen and checks that the four strips between the
# window's edge and its skin show what the screen showed BEFORE the window
# came, and that each of the skin's edges is drawn.
check_outline() {
    local name=$1 wid=$2 before=$3 l=$4 t=$5 r=$6 b=$7
    local x y w h shot=$OUT/outline-$name$SUFFIX.png
    read -r x y w h < <(geometry "$wid")
    import -window root "$shot"
    convert "$shot" -crop "$((w + 20))x$((h + 20))+$((x - 10))+$((y - 10))" +repage "$OUT/outline-$name-crop$SUFFIX.png"
    local strip bad=0
    for strip in "$x $y $l $h" "$((x + w - r)) $y $r $h" "$x $y $w $t" "$x $((y + h - b)) $w $b"; do
        local n
        n=$(differing "$shot" "$before" $strip)
        [ "$n" = 0 ] || { bad=1; echo "  strip x y w h = $strip: $n pixels changed"; }
    done
    [ "$bad" = 0 ] && pass "$name: nothing drawn outside the skin (${w}x$h at $x,$y; $shot)" \
        || fail "$name: a frame outside the skin ($shot)"
    local px
    for px in "$((x + l)) $((y + h / 2))" "$((x + w - r - 1)) $((y + h / 2))" "$((x + w / 2)) $((y + t))" \
              "$((x + w / 2)) $((y + h - b - 1))"; do
        [ "$(differing "$shot" "$before" $px 1 1)" != 0 ] || { fail "$name: the skin's edge at $px is missing"; return; }
    done
    pass "$name: the skin's edges are drawn"
}

import -window root "$SCRATCH/before-main.png"
"$PROGRAM" > "$LOG" 2>&1 &
PROG=$!
PIDS+=("$PROG")
WID=$(window 'KELVARO ZR5')
[ -n "$WID" ] || { echo "FAIL: no window"; cat "$LOG"; exit 1; }
wait_for shaped "$WID" && settled || { echo "FAIL: the main window was never cut to its skin"; cat "$LOG"; exit 1; }
# The skin lies at "5,3,-5,-7" in the window.
check_outline main "$WID" "$SCRATCH/before-main.png" 5 3 5 7

# "Slight applause" (3608) has no hotkey: its menu's second item sets one.
# The pointer waits on the backdrop while the screen is photographed, so
# no button behind the dialog is hovered in either picture.
xdotool mousemove 5 5
settled
import -window root "$SCRATCH/before-dialog.png"
xdotool mousemove --window "$WID" 120 290 click 3
wait_for popups_are "$PROG" 1 && settled || fail "no menu"
read -r MX MY < <(pointer)
xdotool mousemove $((MX + 60)) $((MY + 5 + 26 + 13)) click 1
DLG=$(window 'Type in hotkey')
if [ -n "$DLG" ]; then
    xdotool mousemove 5 5
    wait_for popups_are "$PROG" 0 && wait_for shaped "$DLG" && settled || fail "the dialog was never cut to its skin"
    check_outline hotkey-dialog "$DLG" "$SCRATCH/before-dialog.png" 5 3 5 7
    xdotool key Escape
else
    fail "no hotkey dialog"
fi

if [ "$FAILED" != 0 ]; then
    echo "--- program log"; cat "$LOG"
    exit 1
fi
rm -rf "$SCRATCH"
exit 0
