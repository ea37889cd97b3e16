#!/bin/bash
# The program's command line outside a desktop: "--help" prints the options
# and starts nothing; without a display the program says so on stderr and
# ends with a non-zero code, leaving no settings behind.
#
# usage: startup-cli.sh PROGRAM OUTPUT_DIR
set -u
PROGRAM=$1 OUT=$2
SCRATCH=$(mktemp -d "$OUT/startup-cli.XXXXXX")
export HOME=$SCRATCH/home XDG_DATA_HOME=$SCRATCH/home/data XDG_RUNTIME_DIR=$SCRATCH/run
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY
FAILED=0
fail() { echo "FAIL: $*"; FAILED=1; }

timeout 20 "$PROGRAM" --help > "$SCRATCH/help.out" 2> "$SCRATCH/help.err"
RC=$?
[ "$RC" = 0 ] || fail "--help ended with $RC"
grep -q -- "-hide" "$SCRATCH/help.out" && grep -q -- "--help" "$SCRATCH/help.out" || fail "--help did not list the options"
[ -e "$XDG_DATA_HOME/KelvaroZr5/zr5config.ini" ] && fail "--help started the program (settings written)"

timeout 20 "$PROGRAM" > "$SCRATCH/run.out" 2> "$SCRATCH/run.err"
RC=$?
[ "$RC" != 0 ] && [ "$RC" != 124 ] || fail "without a display the program ended with $RC"
grep -qi "display" "$SCRATCH/run.err" || { fail "nothing said about the display on stderr"; cat "$SCRATCH/run.err"; }

exit $FAILED
