#!/bin/bash
# Termination signals while the program waits for the user at start-up, in
# the real program on a virtual X server: a damaged settings file makes the
# start show its notice; SIGTERM (a log-out) then ends the program, with 0;
# and under tools/run-pad --simulated-card, Ctrl+C (SIGINT to the terminal's
# process group) ends the pad and the card simulator and the script. The
# notice is left as signals-notice.png.
#
# usage: run-signals-e2e.sh PROGRAM SOURCE_DIR OUTPUT_DIR BUILD_DIR   (under tests/xvfb/with-xvfb.sh)
set -u
PROGRAM=$1 SRC=$2 OUT=$3 BUILD=$4
E2E_NAME=signals-e2e
source "$SRC/tests/xvfb/e2e/e2e-common.sh"
unset ZR5_HID_SOCKETS
SETTINGS=$XDG_DATA_HOME/KelvaroZr5/zr5config.ini
damage() { mkdir -p "$(dirname "$SETTINGS")"; printf '\x89PNG\r\n\x1a\n\0\0\0\rIHDR' > "$SETTINGS"; }
NOTICE='(提示|Prompt)'

damage
"$PROGRAM" > "$LOG" 2>&1 &
APP=$!
PIDS+=("$APP")
if [ -n "$(window "$NOTICE")" ]; then
    pass "the damaged settings notice shows at start-up"
    wait_handled "$APP"
    import -window root "$OUT/signals-notice.png" && pass "screenshot $OUT/signals-notice.png"
else
    fail "no start-up notice"
fi
kill -TERM "$APP"
if wait_for ended "$APP"; then
    wait "$APP"; RC=$?
    [ "$RC" = 0 ] && pass "SIGTERM during the start-up notice ended the program with 0" || fail "SIGTERM: ended with $RC"
else
    fail "SIGTERM during the start-up notice did not end the program"
fi

# Ctrl+C in the terminal of tools/run-pad: the whole process group gets it.
rm -rf "$XDG_DATA_HOME/KelvaroZr5"
damage
setsid bash "$SRC/tools/run-pad" --build "$BUILD" --simulated-card > "$SCRATCH/run-pad.log" 2>&1 &
RUNPAD=$!
PIDS+=("$RUNPAD")
[ -n "$(window "$NOTICE")" ] && pass "run-pad: the start-up notice shows" || fail "run-pad: no start-up notice"
GROUP=$(ps -o pgid= -p "$RUNPAD" | tr -d ' ')
MEMBERS=$(pgrep -g "$GROUP" | tr '\n' ' ')
kill -INT -- "-$GROUP"
if wait_for ended "$RUNPAD"; then
    pass "run-pad ended on Ctrl+C"
else
    fail "run-pad did not end on Ctrl+C"
fi
LEFT=""
for p in $MEMBERS; do kill -0 "$p" 2>/dev/null && LEFT="$LEFT $(ps -o comm= -p "$p")"; done
[ -z "$LEFT" ] && pass "Ctrl+C ended the pad and the simulator" || fail "left running after Ctrl+C:$LEFT"

if [ "$FAILED" != 0 ]; then
    echo "--- program log"; cat "$LOG"; echo "--- run-pad log"; cat "$SCRATCH/run-pad.log"
    exit 1
fi
rm -rf "$SCRATCH"
exit 0
