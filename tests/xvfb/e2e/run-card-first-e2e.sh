#!/bin/bash
# The card simulator started just before the program, in the order the README
# gives: the program finds the card, keeps it open (unplugging it is seen as
# the open card's removal), and opens it again when it comes back.
#
# usage: run-card-first-e2e.sh PROGRAM SIMULATOR SOURCE_DIR OUTPUT_DIR   (under tests/xvfb/with-xvfb.sh)
set -u
PROGRAM=$1 SIM=$2 SRC=$3 OUT=$4
E2E_NAME=card-first-e2e
source "$SRC/tests/xvfb/e2e/e2e-common.sh"

CARD=$SCRATCH/card.sock
# Waits for a line in the program's log.
wait_log() { wait_for grep -q "$1" "$LOG"; }
start_card() {
    "$SIM" --socket "$CARD" --vid 1209 --pid 31 > "$SCRATCH/sim.out" 2>&1 &
    SIM_PID=$!
    PIDS+=("$SIM_PID")
}

# As the README says: the simulator in the background, then the program at once.
start_card
ZR5_HID_SOCKETS=$CARD "$PROGRAM" > "$LOG" 2>&1 &
APP=$!
PIDS+=("$APP")
WID=$(timeout 20 xdotool search --sync --onlyvisible --name '^KELVARO ZR5$' | head -1)
[ -n "$WID" ] || { echo "FAIL: no window"; cat "$LOG"; exit 1; }
# Start-up (which opens the card) is over once the program waits for events.
wait_handled "$APP" || fail "the program did not finish starting"
wait_for grep -q "ready $CARD" "$SCRATCH/sim.out" && pass "the simulator listens" || fail "the simulator did not start"

# Unplugged: the program still had the card open, so it sees it go.
stop "$SIM_PID" "the card simulator"
wait_log "device removed, closed: $CARD" && pass "the card opened at start was still open when unplugged" \
    || { fail "the card was not open when unplugged"; cat "$LOG"; }
# Past the removal's settling time, which the UI thread waits out.
wait_handled "$APP" || fail "the removal was not handled"
start_card
wait_log "device arrived, opened: $CARD" && pass "the card plugged again was opened" || { fail "the card plugged again was not opened"; cat "$LOG"; }
[ "$FAILED" = 0 ] || exit 1
rm -rf "$SCRATCH"
exit 0
