#!/bin/bash
# The README's way to try the pad without the card: tools/run-pad with
# --simulated-card (what tools/build-and-run runs after building). The pad
# starts with the simulated card plugged in: "Save to device" > "Button A"
# on a built-in effect opens the send window and no "Disconnected" prompt;
# closing the pad stops the simulator and removes its socket; so does a
# termination signal to the script. A picture of the send window is left
# in the output folder (simulated-card-send.png).
#
# usage: run-simulated-card-e2e.sh BUILD_DIR SOURCE_DIR OUTPUT_DIR   (under tests/xvfb/with-xvfb.sh)
set -u
BUILD=$1 SRC=$2 OUT=$3
E2E_NAME=simulated-card-e2e
source "$SRC/tests/xvfb/e2e/e2e-common.sh"
unset ZR5_HID_SOCKETS
export TMPDIR=$SCRATCH/tmp
mkdir -p "$TMPDIR"
window() { timeout "${2:-10}" xdotool search --sync --onlyvisible --name "^$1\$" | head -1; }
item_y() { echo $((5 + 26 * $1 + 13)); }
# The simulator's pid, from the line run-pad prints once the card is in.
sim_pid() { sed -n 's/.*(simulator pid \([0-9]*\)).*/\1/p' "$SCRATCH/run-pad.out" | head -1; }
SENDING='Data is being transmitted. Please wait'

bash "$SRC/tools/run-pad" --build "$BUILD" --simulated-card > "$SCRATCH/run-pad.out" 2>&1 &
RUN=$!
PIDS+=("$RUN")
WID=$(window 'KELVARO ZR5' 20)
[ -n "$WID" ] || { echo "FAIL: no window"; cat "$SCRATCH/run-pad.out"; exit 1; }
SIM=$(sim_pid)
[ -n "$SIM" ] && kill -0 "$SIM" 2>/dev/null && pass "the simulator runs beside the pad (pid $SIM)" || fail "no simulator"
SOCKET=$(sed -n 's/.*plugged in at \(.*\) (simulator.*/\1/p' "$SCRATCH/run-pad.out" | head -1)
PAD=$(xdotool getwindowpid "$WID")
wait_handled "$PAD" || fail "the pad did not finish starting"

# "Come to the stage": "Save to device" opens its sub-menu on hover; the
# sub-menu's first item is key A. Each pointer move is handled before the
# next input.
xdotool mousemove --window "$WID" 120 110
wait_handled "$PAD"
xdotool click 3
wait_for popups_are "$PAD" 1 || fail "no menu on a right-click"
read -r MX MY < <(pointer)
xdotool mousemove $((MX + 60)) $((MY + $(item_y 0)))
wait_for popups_are "$PAD" 2 || fail "no sub-menu on hovering \"Save to device\""
xdotool mousemove $((MX + 200)) $((MY + $(item_y 0)))
wait_handled "$PAD"
xdotool click 1
SEND=$(window "$SENDING" 20)
if [ -n "$SEND" ]; then
    wait_handled "$PAD"
    import -window root "$OUT/simulated-card-send.png"
    pass "the send window opened: the pad sees the card ($OUT/simulated-card-send.png)"
else
    fail "no send window"
fi
WAIT_SECONDS=30 wait_for window_gone "$SENDING" || fail "the send window is still open"
# A prompt would follow the send window's end in the same handling.
wait_handled "$PAD"
[ -z "$(xdotool search --onlyvisible --name '^(提示|Prompt|Notice)$')" ] && pass "no prompt (no \"Disconnected\")" \
    || { fail "a prompt showed"; import -window root "$OUT/simulated-card-prompt.png"; }

# The pad closed with its close button: the simulator ends with it.
xdotool mousemove --window "$WID" 402 30
wait_handled "$PAD"
xdotool click 1
reap "$RUN" "run-pad after the pad's close"
RC=$?
if [ $RC = 255 ]; then
    fail "run-pad still runs after the pad closed"
    import -window root "$OUT/simulated-card-not-closed.png"
else
    pass "run-pad ended with the pad"
    [ $RC = 0 ] && pass "run-pad's status is the pad's (0)" || fail "run-pad failed with $RC"
fi
[ -n "$SIM" ] && ! kill -0 "$SIM" 2>/dev/null && pass "the simulator ended with the pad" || fail "the simulator still runs"
[ -n "$SOCKET" ] && [ ! -e "$SOCKET" ] && pass "its socket is gone" || fail "socket left: $SOCKET"

# A termination signal to run-pad ends the pad, then the simulator.
bash "$SRC/tools/run-pad" --build "$BUILD" --simulated-card > "$SCRATCH/run-pad.out" 2>&1 &
RUN=$!
PIDS+=("$RUN")
WID=$(window 'KELVARO ZR5' 20)
SIM=$(sim_pid)
[ -n "$WID" ] && [ -n "$SIM" ] || fail "the second start did not come up"
kill -TERM "$RUN"
wait_for ended "$RUN" && pass "run-pad ended on SIGTERM" || fail "run-pad still runs after SIGTERM"
[ -z "$(xdotool search --onlyvisible --name '^KELVARO ZR5$')" ] && pass "the pad ended" || fail "the pad still shows"
[ -n "$SIM" ] && ! kill -0 "$SIM" 2>/dev/null && pass "the simulator ended too" || fail "the simulator still runs"

if [ "$FAILED" != 0 ]; then
    echo "--- run-pad output"; cat "$SCRATCH/run-pad.out"
    exit 1
fi
rm -rf "$SCRATCH"
exit 0
