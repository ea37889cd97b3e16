#!/bin/bash
# A click on an effect when there is no playback device, on a virtual X
# server without a window manager: one play attempt and one prompt; a second
# click on the pad behind the prompt does nothing; after Return on the
# prompt the pad answers again, once per click. (xdotool's release of Return
# is lost when the prompt goes, so the server keeps repeating the key: a held
# key must neither click the pad's focused button again nor close the next
# prompt, or the two take turns some 13 times a second.)
#
# usage: run-failed-play.sh PROGRAM OUTPUT_DIR   (under xvfb-run)
set -u
PROGRAM=$1 OUT=$2
SCRATCH=$(mktemp -d "$OUT/failed-play.XXXXXX")
export HOME=$SCRATCH/home XDG_DATA_HOME=$SCRATCH/home/data XDG_CONFIG_HOME=$SCRATCH/home/config \
       XDG_CACHE_HOME=$SCRATCH/home/cache XDG_RUNTIME_DIR=$SCRATCH/run
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
# A default device that cannot be opened.
cat > "$HOME/.asoundrc" <<ASOUND
pcm.!default { type hw card 57 }
ASOUND
LOG=$SCRATCH/program.log
FAILED=0
fail() { echo "FAIL: $*"; FAILED=1; }
pass() { echo "ok: $*"; }
attempts() { grep -c 'wave output: cannot open' "$LOG"; }
prompts() { xdotool search --onlyvisible --name '^Prompt$' 2>/dev/null | wc -l; }

"$PROGRAM" > "$LOG" 2>&1 &
APP=$!
trap 'kill $APP 2>/dev/null; wait 2>/dev/null' EXIT
WID=$(timeout 20 xdotool search --sync --onlyvisible --name '^KELVARO ZR5$' | head -1)
[ -n "$WID" ] || { echo "FAIL: no window"; cat "$LOG"; exit 1; }
sleep 1

# Effect 3601, the second button of the first page; the pointer stays there.
xdotool mousemove --window "$WID" 310 110 click 1
sleep 2
A=$(attempts) P=$(prompts)
[ "$A" = 1 ] && [ "$P" = 1 ] && pass "one click: $A attempt, $P prompt" || fail "one click: $A attempts, $P prompts"
import -window root "$OUT/failed-play-prompt.png" && pass "screenshot $OUT/failed-play-prompt.png" || fail "screenshot"

# The same button again, behind the prompt (the prompt is centred lower).
xdotool mousemove --window "$WID" 310 110 click 1
sleep 1
A=$(attempts) P=$(prompts)
[ "$A" = 1 ] && [ "$P" = 1 ] && pass "click behind the prompt does nothing" || fail "click behind the prompt: $A attempts, $P prompts"

# OK closes the prompt; the pad takes clicks again.
PWID=$(xdotool search --onlyvisible --name '^Prompt$' | head -1)
xdotool key --window "$PWID" Return
sleep 1
[ "$(prompts)" = 0 ] && pass "Return closed the prompt" || fail "prompt still shown after Return"
xdotool mousemove --window "$WID" 310 110 click 1
sleep 1.5
A=$(attempts) P=$(prompts)
[ "$A" = 2 ] && [ "$P" = 1 ] && pass "after OK a click plays (and fails) once more" || fail "after OK: $A attempts, $P prompts"

[ "$FAILED" = 0 ] || { echo "--- program log"; cat "$LOG"; }
exit $FAILED
