#!/bin/bash
# The scripts' wait for rest (wait_handled of e2e-common.sh) against stand-ins
# for the program: a process whose UI thread waits in poll and whose thread
# named zr5-hotkeys (as the program's hotkey reader is) either waits in poll
# too or holds a key it has not posted yet (sleeps elsewhere). The wait ends
# at once for the first; for the second and for a process that never polls
# it times out and fails the test that waited, so a check of "nothing
# happened" cannot follow a wait in vain.
#
# usage: run-waits-e2e.sh SOURCE_DIR OUTPUT_DIR
set -u
SRC=$1 OUT=$2
E2E_NAME=waits-e2e
source "$SRC/tests/xvfb/e2e/e2e-common.sh"

# A stand-in: its main thread polls nothing, without a time-out, once its
# second thread has named itself; that thread then polls too ("rests"),
# or sleeps ("holds"). With "busy" the main thread sleeps instead of
# polling.
standin() {
    python3 - "$1" <<'PY' &
import ctypes, select, sys, threading, time
mode = sys.argv[1]
named = threading.Event()
def hotkeys():
    ctypes.CDLL(None).prctl(15, b'zr5-hotkeys', 0, 0, 0)  # PR_SET_NAME
    named.set()
    if mode == 'holds':
        while True:
            time.sleep(3600)
    select.poll().poll()
threading.Thread(target=hotkeys, daemon=True).start()
named.wait()
if mode == 'busy':
    while True:
        time.sleep(3600)
select.poll().poll()
PY
    STANDIN=$!
    PIDS+=("$STANDIN")
}
# true once the stand-in's second thread has named itself.
named() { [ -n "$(hotkey_threads "$STANDIN")" ]; }

# Runs wait_handled on a stand-in in mode $1, with a time-out of 3 s, and
# checks that it ends as $2 says (rest or fail) and marks the test failed
# only when it failed.
check() {
    local mode=$1 want=$2 rc marked
    standin "$mode"
    wait_for named || fail "$mode: the stand-in's thread did not name itself"
    FAILED_BEFORE=$FAILED FAILED=0
    WAIT_SECONDS=3 wait_handled "$STANDIN" > "$SCRATCH/wait.out"
    rc=$? marked=$FAILED FAILED=$FAILED_BEFORE
    case "$want:$rc:$marked" in
        rest:0:0) pass "$mode: the wait ended at rest" ;;
        fail:1:1) pass "$mode: the wait timed out and failed the test ($(cat "$SCRATCH/wait.out"))" ;;
        *) fail "$mode: wait_handled returned $rc and marked the test failed: $marked (wanted $want)" ;;
    esac
    stop "$STANDIN" "the $mode stand-in"
}

check rests rest
check holds fail
check busy fail
[ "$(hotkey_threads $$)" = "" ] && pass "a process without a hotkey thread has none" || fail "hotkey threads of the script"

if [ "$FAILED" != 0 ]; then
    exit 1
fi
rm -rf "$SCRATCH"
exit 0
