#!/bin/bash
# The tray icon's menu in the real program, with a real tray host (trayer)
# and, when asked, a window manager (openbox): the right-click menu opens
# every time — again after Escape dismissed it, while the window is hidden,
# after a click elsewhere dismissed it — and its items work ("显示窗口" shows
# the hidden window, "退出" ends the program). A left click hides and shows
# the window. A picture of the open menu is left in the output folder
# (tray-menu[-wm].png). Also: after the window was moved by someone else, an
# effect's menu opens at the click.
#
# usage: run-tray-e2e.sh PROGRAM SOURCE_DIR OUTPUT_DIR [wm]   (under tests/xvfb/with-xvfb.sh)
set -u
PROGRAM=$1 SRC=$2 OUT=$3 MODE=${4:-}
E2E_NAME=tray-e2e${MODE:+-$MODE}
source "$SRC/tests/xvfb/e2e/e2e-common.sh"
SUFFIX=${MODE:+-$MODE}

if [ "$MODE" = wm ]; then
    start_wm || { echo "FAIL: openbox did not take the screen"; cat "$SCRATCH/openbox.log"; exit 1; }
fi
trayer --edge bottom --align right --widthtype request --height 32 --transparent false \
    > "$SCRATCH/trayer.log" 2>&1 &
PIDS+=("$!")
timeout 10 xdotool search --sync --class '^trayer$' > /dev/null || { echo "FAIL: no tray host"; exit 1; }

"$PROGRAM" > "$LOG" 2>&1 &
APP=$!
PIDS+=("$APP")
WID=$(timeout 20 xdotool search --sync --onlyvisible --name '^KELVARO ZR5$' | head -1)
[ -n "$WID" ] || { echo "FAIL: no window"; cat "$LOG"; exit 1; }

# The icon is the program's window inside the tray host's panel: its id
# and centre.
icon_window() {
    xwininfo -root -tree | awk '
        /"panel": \("panel" "trayer"\)/ { inpanel = 1; next }
        inpanel && /"kelvaro-zr5"/ {
            split($0, f, " "); geo = f[length(f) - 1]; abs = f[length(f)]
            split(geo, wh, /[x+]/); split(abs, xy, "+")
            print $1, xy[2] + int(wh[1] / 2), xy[3] + int(wh[2] / 2); exit }'
}
# true once the icon is in the panel and shown there; sets ICON to its
# centre.
ICON=
icon_shown() {
    local id
    read -r id ICON < <(icon_window)
    [ -n "$id" ] && xwininfo -id "$id" 2>/dev/null | grep -q IsViewable
}
wait_for icon_shown || { echo "FAIL: the icon never reached the tray"; xwininfo -root -tree; exit 1; }
pass "icon in the tray at $ICON"
wait_handled "$APP" || fail "the program did not finish starting"

# The menu: a viewable window of the program's other than its main window,
# as "X Y W H"; nothing when none is up.
menu_geometry() {
    local w
    for w in $(xdotool search --onlyvisible --pid "$APP" 2>/dev/null); do
        [ "$w" = "$WID" ] && continue
        xwininfo -id "$w" | awk '
            /Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
            /Width:/ { w = $NF } /Height:/ { h = $NF }
            END { if (w > 50 && h > 55 && h < 100) print x, y, w, h }'
    done | head -1
}
# Waits for the menu to come (up) or go (down). Once up, it also waits for
# the program to rest: the menu has then taken the pointer, so the next
# click goes to it wherever it falls.
menu_up() { [ -n "$(menu_geometry)" ]; }
menu_down() { [ -z "$(menu_geometry)" ]; }
wait_menu() {
    if [ "$1" = up ]; then wait_for menu_up && wait_handled "$APP"
    else wait_for menu_down; fi
}
# The main window's place on the screen, "X Y".
place() { xwininfo -id "$WID" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF } END { print x, y }'; }
main_visible() { xwininfo -id "$WID" | grep -q IsViewable; }
main_hidden() { ! main_visible; }
# The pixels of a part of the screen, "W H X Y", as a checksum.
pixels() { import -window root -crop "${1}x${2}+${3}+${4}" rgb:- 2>/dev/null | md5sum; }
# Clicks item N (0 first) of the open menu: items 26 high under a margin of
# 5. The item is clicked once it shows highlighted under the pointer.
click_item() {
    read -r MX MY MW MH < <(menu_geometry)
    local item="$((MW - 10)) 26 $((MX + 5)) $((MY + 5 + 26 * $1))" before
    before=$(pixels $item)
    xdotool mousemove $((MX + MW / 2)) $((MY + 5 + 26 * $1 + 13))
    item_lit() { [ "$(pixels $item)" != "$before" ]; }
    wait_for item_lit || fail "item $1 not highlighted under the pointer"
    xdotool click 1
}
# The icon takes a press wherever the pointer came from: it shows nothing
# on hover to wait for, and the server hands the program the motion before
# the press.
right_click_icon() { xdotool mousemove $ICON click 3; }

right_click_icon
wait_menu up && pass "right-click opens the menu" || fail "right-click: no menu"
import -window root "$OUT/tray-menu$SUFFIX.png" && pass "screenshot $OUT/tray-menu$SUFFIX.png"
xdotool key Escape
wait_menu down && pass "Escape dismisses the menu" || fail "Escape left the menu up"

right_click_icon
wait_menu up && pass "the menu opens again after Escape" || fail "no menu after an Escape"
xdotool key Escape
wait_menu down || fail "second Escape left the menu up"

xdotool mousemove $ICON click 1
wait_for main_hidden && pass "left click hides the window" || fail "left click did not hide the window"

right_click_icon
wait_menu up && pass "the menu opens while the window is hidden" || fail "no menu while the window is hidden"
click_item 0
wait_for main_visible && pass "\"显示窗口\" shows the window" || fail "\"显示窗口\" did not show the window"
wait_menu down || fail "the menu stayed up after its item was chosen"

right_click_icon
wait_menu up && pass "the menu opens after an item was chosen" || fail "no menu after an item was chosen"
# A press outside the menu dismisses it, hovered or not.
xdotool mousemove 200 200 click 1
wait_menu down && pass "a click elsewhere dismisses the menu" || fail "a click elsewhere left the menu up"

# The window moved by someone other than the program (here xdotool through
# the window manager, or straight without one): an effect's menu still
# opens at the click. The click waits until the window shows at its new
# place and the program has heard of the move.
read -r X0 Y0 < <(place)
xdotool windowmove "$WID" 700 200
moved() { [ "$(place)" != "$X0 $Y0" ]; }
wait_for moved || fail "the window did not move"
wait_settled "$APP"
xdotool mousemove --window "$WID" 120 110 click 3
if wait_menu up; then
    read -r MX MY _ _ < <(menu_geometry)
    read -r PX PY < <(pointer)
    [ "$MX $MY" = "$PX $PY" ] && pass "after a move, the effect's menu opens at the click ($MX,$MY)" \
        || fail "after a move, the effect's menu opened at $MX,$MY, the click was at $PX,$PY"
else
    fail "no effect menu after the move"
fi
xdotool key Escape
wait_menu down || fail "Escape left the effect's menu up"

right_click_icon
wait_menu up && pass "the menu opens after a click elsewhere" || fail "no menu after a click elsewhere"
click_item 1
wait_for ended "$APP" && pass "\"退出\" ends the program" || fail "\"退出\" did not end the program"

if [ "$FAILED" != 0 ]; then
    echo "--- program log"; cat "$LOG"
    exit 1
fi
rm -rf "$SCRATCH"
exit 0
