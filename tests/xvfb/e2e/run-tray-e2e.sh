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
# usage: run-tray-e2e.sh PROGRAM SOURCE_DIR OUTPUT_DIR [wm]   (under xvfb-run)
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

# The icon is the program's window inside the tray host's panel: its centre.
icon_centre() {
    xwininfo -root -tree | awk '
        /"panel": \("panel" "trayer"\)/ { inpanel = 1; next }
        inpanel && /"kelvaro-zr5"/ {
            split($0, f, " "); geo = f[length(f) - 1]; abs = f[length(f)]
            split(geo, wh, /[x+]/); split(abs, xy, "+")
            print xy[2] + int(wh[1] / 2), xy[3] + int(wh[2] / 2); exit }'
}
ICON=
for _ in $(seq 50); do
    ICON=$(icon_centre)
    [ -n "$ICON" ] && break
    sleep 0.2
done
[ -n "$ICON" ] || { echo "FAIL: the icon never reached the tray"; xwininfo -root -tree; exit 1; }
pass "icon in the tray at $ICON"
sleep 1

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
# Waits up to 3 s for the menu to come (up) or go (down).
wait_menu() {
    for _ in $(seq 30); do
        if [ "$1" = up ]; then [ -n "$(menu_geometry)" ] && return 0
        else [ -z "$(menu_geometry)" ] && return 0; fi
        sleep 0.1
    done
    return 1
}
main_visible() { xwininfo -id "$WID" | grep -q IsViewable; }
# Clicks item N (0 first) of the open menu: items 26 high under a margin of 5.
click_item() {
    read -r MX MY MW MH < <(menu_geometry)
    xdotool mousemove $((MX + MW / 2)) $((MY + 5 + 26 * $1 + 13)) sleep 0.2 click 1
}
right_click_icon() { xdotool mousemove $ICON sleep 0.1 click 3; }

right_click_icon
wait_menu up && pass "right-click opens the menu" || fail "right-click: no menu"
import -window root "$OUT/tray-menu$SUFFIX.png" && pass "screenshot $OUT/tray-menu$SUFFIX.png"
xdotool key Escape
wait_menu down && pass "Escape dismisses the menu" || fail "Escape left the menu up"

right_click_icon
wait_menu up && pass "the menu opens again after Escape" || fail "no menu after an Escape"
xdotool key Escape
wait_menu down || fail "second Escape left the menu up"

xdotool mousemove $ICON sleep 0.1 click 1
sleep 1
main_visible && fail "left click did not hide the window" || pass "left click hides the window"

right_click_icon
wait_menu up && pass "the menu opens while the window is hidden" || fail "no menu while the window is hidden"
click_item 0
sleep 1
main_visible && pass "\"显示窗口\" shows the window" || fail "\"显示窗口\" did not show the window"
wait_menu down || fail "the menu stayed up after its item was chosen"

right_click_icon
wait_menu up && pass "the menu opens after an item was chosen" || fail "no menu after an item was chosen"
xdotool mousemove 200 200 sleep 0.1 click 1
wait_menu down && pass "a click elsewhere dismisses the menu" || fail "a click elsewhere left the menu up"

# The window moved by someone other than the program (here xdotool through
# the window manager, or straight without one): an effect's menu still
# opens at the click.
xdotool windowmove "$WID" 700 200
sleep 1
xdotool mousemove --window "$WID" 120 110 click 3
if wait_menu up; then
    read -r MX MY _ _ < <(menu_geometry)
    read -r PX PY < <(xdotool getmouselocation --shell | awk -F= '/^X=/{x=$2} /^Y=/{y=$2} END{print x, y}')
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
for _ in $(seq 50); do
    kill -0 "$APP" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$APP" 2>/dev/null && fail "\"退出\" did not end the program" || pass "\"退出\" ends the program"

[ "$FAILED" = 0 ] || { echo "--- program log"; cat "$LOG"; }
exit $FAILED
