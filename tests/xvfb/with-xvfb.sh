#!/bin/bash
# Runs a command under a virtual X server of its own and exits with the
# command's status. The server chooses a free display itself and says which
# (-displayfd), so tests started side by side never race for one the way
# `xvfb-run -a` can (two runs picking the same number, one failing with
# "cannot open display"). The server accepts local clients without a cookie,
# as xvfb-run's would with its own. It does not reset when its last client
# leaves (-noreset): a reset refuses the clients that connect meanwhile, and
# a test's first clients (xdotool looking for a window while the program
# starts) come and go one at a time; about one connection in a hundred made
# right after such a leave failed.
#
# usage: with-xvfb.sh COMMAND [ARGS...]
set -u
dir=$(mktemp -d "${TMPDIR:-/tmp}/with-xvfb.XXXXXX")
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3> "$dir/display" > "$dir/server.log" 2>&1 &
server=$!
stop() {
    kill "$server" 2>/dev/null
    wait "$server" 2>/dev/null
    rm -rf "$dir"
}
trap stop EXIT
# The number arrives, with its newline, once the server takes clients.
for _ in $(seq 600); do
    grep -q '^[0-9][0-9]*$' "$dir/display" 2>/dev/null && break
    kill -0 "$server" 2>/dev/null || break
    sleep 0.05
done
if ! grep -q '^[0-9][0-9]*$' "$dir/display" 2>/dev/null; then
    echo "with-xvfb.sh: the X server did not start" >&2
    cat "$dir/server.log" >&2
    exit 1
fi
export DISPLAY=:$(head -1 "$dir/display")
unset XAUTHORITY
# A client that can open the display is the proof the server takes clients.
for _ in $(seq 600); do
    xdpyinfo > /dev/null 2>&1 && break
    kill -0 "$server" 2>/dev/null || break
    sleep 0.05
done
if ! xdpyinfo > /dev/null 2>&1; then
    echo "with-xvfb.sh: no client can open $DISPLAY" >&2
    cat "$dir/server.log" >&2
    exit 1
fi
"$@"
