#!/bin/bash
# The program end to end on a virtual X server: its own HOME and XDG folders
# in a scratch folder, the card simulator in place of the hidraw node, and
# ALSA writing what it plays into a file through an .asoundrc.
#
# usage: run-e2e.sh PROGRAM SIMULATOR SOURCE_DIR OUTPUT_DIR   (under tests/xvfb/with-xvfb.sh)
set -u
PROGRAM=$1 SIM=$2 SRC=$3 OUT=$4
E2E_NAME=e2e
source "$SRC/tests/xvfb/e2e/e2e-common.sh"

CARD=$SCRATCH/card.sock
export ZR5_HID_SOCKETS=$CARD
start_card() {
    "$SIM" --socket "$CARD" --vid 1209 --pid 31 > "$SCRATCH/sim.out" 2>&1 &
    SIM_PID=$!
    PIDS+=("$SIM_PID")
    wait_for grep -q '^ready' "$SCRATCH/sim.out"
}
stop_card() { stop "$SIM_PID" "the card simulator"; }
# Waits for a line in the program's log.
wait_log() { wait_for grep -q "$1" "$LOG"; }
start_card || { echo "FAIL: the card simulator did not start"; exit 1; }

# Started with "-hide": no window shows until a second start asks for it.
"$PROGRAM" -hide > "$LOG" 2>&1 &
APP=$!
PIDS+=("$APP")
WID=$(timeout 20 xdotool search --sync --name '^KELVARO ZR5$' | head -1)
wait_handled "$APP" || fail "the program did not finish starting"
[ -z "$(xdotool search --onlyvisible --name '^KELVARO ZR5$')" ] && pass "-hide: the window stays hidden" || fail "-hide shows the window"
timeout 20 "$PROGRAM" > "$SCRATCH/second.log" 2>&1
RC=$?
WID=$(timeout 20 xdotool search --sync --onlyvisible --name '^KELVARO ZR5$' | head -1)
[ "$RC" = 0 ] && [ -n "$WID" ] && pass "window \"KELVARO ZR5\" appeared, brought up by a second start (rc $RC)" || { fail "no window (second start rc $RC)"; cat "$LOG"; exit 1; }
wait_handled "$APP" || fail "the window was not painted"
import -window root "$OUT/e2e-pad.png" && pass "screenshot $OUT/e2e-pad.png" || fail "screenshot"

# Effect 3601 ("Embarrass1", the second button of the first page).
mark_capture
xdotool mousemove --window "$WID" 310 110 click 1
check_capture zcr_gg1 && pass "click played zcr_gg1: $(cat "$SCRATCH/compare.out")" || fail "click did not play zcr_gg1"

# KP_1 with another client focused plays 3600 ("Come to the stage").
xmessage -name other -geometry 200x80+10+10 "another client" &
OTHER=$!
PIDS+=("$OTHER")
OWID=$(timeout 10 xdotool search --sync --onlyvisible --name '^other$' | head -1)
[ -n "$OWID" ] && xdotool windowfocus --sync "$OWID"
# The null sink does not pace: the first effect is whole in the capture
# already (checked above), so the next one follows it there.
mark_capture
xdotool key KP_1
check_capture zcr_ccyx && pass "KP_1 played zcr_ccyx: $(cat "$SCRATCH/compare.out")" || fail "KP_1 did not play zcr_ccyx"
kill "$OTHER" 2>/dev/null

# A second start exits at once and leaves one instance.
timeout 20 "$PROGRAM" > "$SCRATCH/second.log" 2>&1
RC=$?
COUNT=$(xdotool search --onlyvisible --name '^KELVARO ZR5$' | wc -l)
if [ "$RC" = 0 ] && kill -0 "$APP" 2>/dev/null && [ "$COUNT" = 1 ]; then
    pass "second start exited 0, one instance"
else
    fail "second start: rc=$RC windows=$COUNT"
fi

# The card unplugged is closed; plugged again it is opened.
stop_card
wait_log "device removed, closed: $CARD" && pass "unplugged card closed" || fail "unplugged card not closed"
# Past the removal's settling time (the UI thread waits it out in the
# removal's handler), so that the card's return is an arrival.
wait_handled "$APP" || fail "the removal was not handled"
start_card || fail "card simulator restart"
wait_log "device arrived, opened: $CARD" && pass "plugged card opened" || fail "plugged card not opened"

# Closing the window ends the program normally and writes the settings.
xdotool mousemove --window "$WID" 400 30 click 1
if ! wait_for ended "$APP"; then
    fail "program still running after close"
else
    wait "$APP"; RC=$?
    [ "$RC" = 0 ] && pass "program ended with 0" || fail "program ended with $RC"
fi
[ -s "$XDG_DATA_HOME/KelvaroZr5/zr5config.ini" ] && pass "settings written" || fail "no settings file"

# SIGTERM (log-out) closes the window like its close button: exit code 0.
"$PROGRAM" > "$SCRATCH/term.log" 2>&1 &
TERMED=$!
PIDS+=("$TERMED")
timeout 20 xdotool search --sync --onlyvisible --name '^KELVARO ZR5$' > /dev/null
kill -TERM "$TERMED"
if ! wait_for ended "$TERMED"; then
    fail "SIGTERM did not end the program"
else
    wait "$TERMED"; RC=$?
    [ "$RC" = 0 ] && pass "SIGTERM closed the program with 0" || fail "SIGTERM: program ended with $RC"
fi

# A crash leaves a dump named after the program and the local time in the
# per-user folder, and the process still dies of its signal.
"$PROGRAM" > "$SCRATCH/crash.log" 2>&1 &
CRASHER=$!
PIDS+=("$CRASHER")
timeout 20 xdotool search --sync --onlyvisible --name '^KELVARO ZR5$' > /dev/null
kill -SEGV "$CRASHER"
reap "$CRASHER" "the program sent SIGSEGV"; RC=$?
DUMPS=$(ls "$XDG_DATA_HOME/KelvaroZr5" | grep -E '^kelvaro-zr5_[0-9]{14}\.dmp$' | wc -l)
[ "$RC" = $((128 + 11)) ] && [ "$DUMPS" = 1 ] && pass "crash: one dump $(ls "$XDG_DATA_HOME/KelvaroZr5" | grep dmp)" \
    || fail "crash: rc $RC, $DUMPS dumps"

if [ "$FAILED" != 0 ]; then
    echo "--- program log"; cat "$LOG"
    exit 1
fi
rm -rf "$SCRATCH"
exit 0
