#!/bin/bash
# The display goes away (a log-out) just after the hotkey switch is
# clicked, before its write's short wait is over: the program ends, and the
# settings file holds the switch as clicked. The program runs on an X
# server of its own, which the script kills.
#
# usage: run-display-loss-e2e.sh PROGRAM SOURCE_DIR OUTPUT_DIR
set -u
PROGRAM=$1 SRC=$2 OUT=$3
E2E_NAME=display-loss-e2e
source "$SRC/tests/xvfb/e2e/e2e-common.sh"
unset ZR5_HID_SOCKETS
SETTINGS=$XDG_DATA_HOME/KelvaroZr5/zr5config.ini
switch() { python3 -c 'import sys; t = open(sys.argv[1], "rb").read().decode("utf-16"); print([l for l in t.splitlines() if l.startswith("EnableHotKey=")])' "$SETTINGS"; }

exec 5> "$SCRATCH/display"
# -noreset: see with-xvfb.sh.
Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp -noreset > "$SCRATCH/xvfb.log" 2>&1 &
XPID=$!
PIDS+=("$XPID")
wait_for test -s "$SCRATCH/display" || { echo "FAIL: the X server did not start"; cat "$SCRATCH/xvfb.log"; exit 1; }
export DISPLAY=:$(head -1 "$SCRATCH/display")

"$PROGRAM" > "$LOG" 2>&1 &
APP=$!
PIDS+=("$APP")
WID=$(window 'KELVARO ZR5')
[ -n "$WID" ] || { echo "FAIL: no window"; cat "$LOG"; exit 1; }
wait_for test -s "$SETTINGS"
[ "$(switch)" = "['EnableHotKey=1']" ] && pass "hotkeys on at the first start" || fail "first start: $(switch)"
# The click must find the program started and resting, or it could land
# before the switch is there to take it.
wait_handled "$APP" || fail "the program did not finish starting"
xdotool mousemove --window "$WID" 344 409 click 1
kill -KILL "$XPID"
wait_for ended "$APP" && pass "the program ended with its display" || fail "the program outlived its display"
[ "$(switch)" = "['EnableHotKey=0']" ] && pass "the switch clicked just before is saved" || fail "saved: $(switch)"

if [ "$FAILED" != 0 ]; then
    echo "--- program log"; cat "$LOG"
    exit 1
fi
rm -rf "$SCRATCH"
exit 0
