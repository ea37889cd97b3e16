#!/bin/bash
# A click on an effect when there is no playback device, on a virtual X
# server without a window manager: one play attempt and one prompt; a second
# click on the pad behind the prompt does nothing; after Return on the
# prompt the pad answers again, once per click. (A Return can outlast the
# prompt it closes: xdotool's release of it is lost when the prompt goes,
# and the server keeps repeating the key. A held key must neither click the
# pad's focused button again nor close the next prompt, or the two take
# turns some 13 times a second. The script holds Return down, so that it
# stays held however quickly the prompt goes.)
#
# usage: run-failed-play.sh PROGRAM OUTPUT_DIR   (under tests/xvfb/with-xvfb.sh)
set -u
PROGRAM=$1 OUT=$2
SRC=$(cd "$(dirname "$0")/../../.." && pwd)
E2E_NAME=failed-play
source "$SRC/tests/xvfb/e2e/e2e-common.sh"
unset ZR5_HID_SOCKETS
# A default device that cannot be opened.
cat > "$HOME/.asoundrc" <<ASOUND
pcm.!default { type hw card 57 }
ASOUND
attempts() { grep -c 'wave output: cannot open' "$LOG"; }
prompts() { xdotool search --onlyvisible --name '^Prompt$' 2>/dev/null | wc -l; }
prompts_are() { [ "$(prompts)" = "$1" ]; }
# The presses of Return the server has taken, its own repeats among them.
returns() { grep -c '^press' "$SCRATCH/returns.out"; }
returns_past() { [ "$(returns)" -gt "$1" ]; }
focused() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]; }

python3 "$SRC/tests/xvfb/e2e/key-presses.py" Return > "$SCRATCH/returns.out" 2>&1 &
PIDS+=("$!")
wait_for grep -q '^recording' "$SCRATCH/returns.out" || { echo "FAIL: cannot record key presses"; exit 1; }
"$PROGRAM" > "$LOG" 2>&1 &
APP=$!
PIDS+=("$APP")
WID=$(window 'KELVARO ZR5')
[ -n "$WID" ] || { echo "FAIL: no window"; cat "$LOG"; exit 1; }
wait_handled "$APP" || fail "the program did not finish starting"

# Effect 3601, the second button of the first page; the pointer stays there.
# Checked once the prompt is up and the program rests: a second attempt or
# prompt would have come by then.
xdotool mousemove --window "$WID" 310 110 click 1
wait_for prompts_are 1 || fail "the failed play brought no prompt"
wait_handled "$APP"
A=$(attempts) P=$(prompts)
[ "$A" = 1 ] && [ "$P" = 1 ] && pass "one click: $A attempt, $P prompt" || fail "one click: $A attempts, $P prompts"
import -window root "$OUT/failed-play-prompt.png" && pass "screenshot $OUT/failed-play-prompt.png" || fail "screenshot"

# The same button again, behind the prompt (the prompt is centred lower):
# checked once the click is handled.
xdotool mousemove --window "$WID" 310 110 click 1
wait_handled "$APP"
A=$(attempts) P=$(prompts)
[ "$A" = 1 ] && [ "$P" = 1 ] && pass "click behind the prompt does nothing" || fail "click behind the prompt: $A attempts, $P prompts"

# OK closes the prompt; the pad takes clicks again. Return stays held: once
# the server repeats it into the pad, a click plays; the next prompt takes
# the focus and more repeats, and stays.
PWID=$(xdotool search --onlyvisible --name '^Prompt$' | head -1)
wait_for focused "$PWID" || fail "the prompt does not have the focus"
PRESSED=$(returns)
xdotool keydown Return
wait_for prompts_are 0 || fail "Return did not close the prompt"
wait_for returns_past $((PRESSED + 1)) || fail "Return is not repeated"
wait_handled "$APP"
prompts_are 0 && pass "Return closed the prompt" || fail "prompt still shown after Return"
xdotool mousemove --window "$WID" 310 110 click 1
wait_for prompts_are 1
PWID=$(xdotool search --onlyvisible --name '^Prompt$' | head -1)
[ -n "$PWID" ] && wait_for focused "$PWID" || fail "the prompt did not take the focus"
PRESSED=$(returns)
wait_for returns_past $((PRESSED + 1)) || fail "Return is not repeated into the prompt"
wait_handled "$APP"
A=$(attempts) P=$(prompts)
[ "$A" = 2 ] && [ "$P" = 1 ] && pass "after OK a click plays (and fails) once more" || fail "after OK: $A attempts, $P prompts"

[ "$FAILED" = 0 ] || { echo "--- program log"; cat "$LOG"; }
exit $FAILED
