# Shared by the end-to-end scripts (sourced): a scratch folder with its own
# HOME and XDG folders, ALSA writing what the program plays into a file
# through an .asoundrc, pass/fail bookkeeping, and the killing of what the
# script started when it ends.
#
# Before sourcing: OUT (the output folder), SRC (the source folder) and
# E2E_NAME (the scratch folder's prefix).

# The waits below read the program's unread input with ss (iproute2); without
# it every socket would look empty and a wait would end before its input was
# handled.
if ! ss -xpH > /dev/null 2>&1; then
    echo "FAIL: ss (iproute2) is missing or cannot list sockets; the end-to-end scripts need it"
    exit 1
fi
SCRATCH=$(mktemp -d "$OUT/$E2E_NAME.XXXXXX")
export HOME=$SCRATCH/home XDG_DATA_HOME=$SCRATCH/home/data XDG_CONFIG_HOME=$SCRATCH/home/config \
       XDG_CACHE_HOME=$SCRATCH/home/cache XDG_RUNTIME_DIR=$SCRATCH/run
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
CAPTURE=$SCRATCH/capture.raw
cat > "$HOME/.asoundrc" <<ASOUND
pcm.!default { type file slave.pcm "null" file "$CAPTURE" format "raw" }
ASOUND
LOG=$SCRATCH/program.log
FAILED=0
PIDS=()

fail() { echo "FAIL: $*"; FAILED=1; }
pass() { echo "ok: $*"; }
# Only what still runs is killed: the pid of a child that has ended and been
# reaped may already name another process (pids wrap at 32768 on small
# systems, and a test run starts thousands), another test's X server or
# program among them.
# What does not end on SIGTERM within 10 s is killed.
cleanup() {
    local running p
    running=$(jobs -rp)
    for p in "${PIDS[@]}"; do
        grep -qx "$p" <<< "$running" && stop "$p" "process $p (cleanup)"
    done
}
trap cleanup EXIT

# The program keeps its device open between effects of one format, so the
# capture grows across effects: mark_capture notes where it ends before an
# effect is asked for (the file starts afresh when the device is reopened).
# A file started afresh can come back to the length it had, with the same
# effect played again: its time of change tells that apart.
CAPTURE_MARK=0 CAPTURE_MARK_TIME=
capture_size() { stat -c %s "$CAPTURE" 2>/dev/null || echo 0; }
capture_time() { stat -c %.9Y "$CAPTURE" 2>/dev/null; }
mark_capture() { CAPTURE_MARK=$(capture_size) CAPTURE_MARK_TIME=$(capture_time); }
capture_changed() { [ "$(capture_size)" != "$CAPTURE_MARK" ] || [ "$(capture_time)" != "$CAPTURE_MARK_TIME" ]; }

# Waits up to 10 s until the capture holds the effect (the engine writes
# it at once; the null sink does not pace).
check_capture() {
    local effect=$SRC/resources/sounds/$1.wav
    for _ in $(seq 100); do
        python3 "$SRC/tests/xvfb/e2e/compare_capture.py" "$CAPTURE" "$effect" "$CAPTURE_MARK" > "$SCRATCH/compare.out" 2>&1 && return 0
        sleep 0.1
    done
    cat "$SCRATCH/compare.out"
    return 1
}

# Waits up to 20 s (WAIT_SECONDS, for a wait known to be long, such as a
# whole transfer to the card) until the command given succeeds: the scripts
# wait for what an input must bring about (a window, a file's content, a log
# line), never for a fixed time. The time-out only ends a wait that failed.
# A wait that times out says what it waited for.
wait_for() {
    for _ in $(seq $((${WAIT_SECONDS:-20} * 10))); do
        "$@" && return 0
        sleep 0.1
    done
    echo "note: waited ${WAIT_SECONDS:-20} s in vain for: $*" >&2
    return 1
}

# true once process $1 has ended (a child of the script's is reaped by the
# shell as it ends, so it does not linger as a zombie).
ended() { ! kill -0 "$1" 2>/dev/null; }

# Waits up to 20 s (WAIT_SECONDS) for child $1 ($2 says what it is) to end
# and returns its status; 255 when it still runs. The shell's own wait has
# no limit.
reap() {
    if ! wait_for ended "$1"; then
        echo "note: $2 (pid $1) still runs" >&2
        return 255
    fi
    wait "$1" 2>/dev/null
}

# Ends child $1 ($2 says what it is): SIGTERM, then SIGKILL when it has not
# ended within 10 s. Returns the status reap gives after SIGTERM.
stop() {
    local rc
    kill "$1" 2>/dev/null
    WAIT_SECONDS=10 reap "$1" "$2"
    rc=$?
    if [ $rc = 255 ] && ! ended "$1"; then
        kill -KILL "$1" 2>/dev/null
        WAIT_SECONDS=10 reap "$1" "$2 after SIGKILL"
    fi
    return $rc
}

# true while thread $2 of process $1 (its UI thread, the main one, when
# $2 is not given) waits in poll. A thread that has been woken reads as
# running until it has returned from the call, so a thread seen here has no
# wake-up pending.
in_poll() {
    local call
    call=$(cut -d' ' -f1 "/proc/$1/task/${2:-$1}/syscall" 2>/dev/null)
    # poll or ppoll (x86-64), ppoll (aarch64)
    case "$(uname -m):$call" in
        x86_64:7|x86_64:271|aarch64:73) return 0 ;;
    esac
    return 1
}

# The program reads its global hotkeys on a thread of its own, named
# zr5-hotkeys, with an X connection of its own: it takes a key press off
# that socket and only then posts it to the UI thread. The ids of such
# threads of process $1, one a line.
hotkey_threads() {
    local comm
    for comm in /proc/"$1"/task/*/comm; do
        [ "$(cat "$comm" 2>/dev/null)" = zr5-hotkeys ] && basename "$(dirname "$comm")"
    done
}
# true while every hotkey thread of process $1 waits in its poll: it has
# posted what it read (it polls only after handing on every key it took).
hotkeys_at_rest() {
    local tid
    for tid in $(hotkey_threads "$1"); do
        in_poll "$1" "$tid" || return 1
    done
    return 0
}

# true while process $1's UI thread waits in poll with no time-out: none of
# its timers is due. A window of the program's takes its new place on a
# timer, a moment after the last word of its move, so after a move it has
# heard of it once this holds, after wait_handled.
no_timer_due() {
    local call timeout
    read -r call _ _ timeout _ < "/proc/$1/task/$1/syscall" 2>/dev/null || return 1
    # poll's time-out is its third argument, -1 for none (x86-64); ppoll's
    # is a pointer, null for none (x86-64, aarch64).
    case "$(uname -m):$call:$timeout" in
        x86_64:7:0xffffffff|x86_64:271:0x0|aarch64:73:0x0) return 0 ;;
    esac
    return 1
}

# The bytes waiting unread in process $1's sockets, its X connection among
# them.
unread_input() {
    ss -xpH 2>/dev/null | awk -v p="pid=$1," 'index($0, p) { n += $3 } END { print n + 0 }'
}

# Waits up to 20 s (WAIT_SECONDS) until process $1 has handled what was
# sent to it: its sockets hold nothing unread, its UI thread and its hotkey
# thread wait in poll, three times running 50 ms apart (a poll that returns
# at once, with work still queued, is not taken for rest). xdotool returns once the X
# server has taken its input, and the server hands the events to the
# program's sockets before it answers, so after an input this waits for that
# input's handling. It does not see what comes later: a timer the input
# started (a poll with a time-out is rest here; no_timer_due waits for the
# timers), the program's worker threads or other processes; wait for what
# they bring about. A program that does not come to rest fails the test: a
# check that something did not happen means nothing after a wait in vain.
wait_handled() {
    local calm=0
    for _ in $(seq $((${WAIT_SECONDS:-20} * 20))); do
        if [ "$(unread_input "$1")" = 0 ] && in_poll "$1" && hotkeys_at_rest "$1"; then
            calm=$((calm + 1))
            [ $calm -ge 3 ] && return 0
        else
            calm=0
        fi
        sleep 0.05
    done
    fail "waited ${WAIT_SECONDS:-20} s in vain for process $1 ($(ps -o comm= -p "$1" 2>/dev/null || echo ended)) to handle its input"
    return 1
}

# The visible window with this exact title, waiting up to 10 s. A search is
# tried again when it fails: xdotool gives up on the whole search when a
# window goes away while it walks the tree (a closing file chooser's).
window() {
    local id
    for _ in $(seq 100); do
        id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1)
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.1
    done
    echo "note: waited 10 s in vain for a window \"$1\"" >&2
    return 1
}

# true once no visible window has this exact title.
window_gone() { ! xdotool search --onlyvisible --name "^$1\$" > /dev/null 2>&1; }

# Opens file $3 in process $1's file chooser (window $2) by keystrokes: the
# path typed into its location field, then Return. Return only activates
# the chooser's Open button, which GTK leaves insensitive until a timer has
# run a moment after the field's first change (a Return before that is
# lost); so Return waits until the button is drawn sensitive. True once the
# chooser has closed.
choose_file() {
    xdotool windowfocus --sync "$2"
    xdotool key ctrl+l
    wait_handled "$1"
    xdotool type --delay 20 "$3"
    wait_handled "$1" && wait_for open_button_sensitive "$2"
    xdotool key Return
    wait_for unmapped "$2"
}
# true once the file chooser (window $1) draws its Open button, at its
# bottom right, sensitive: a dark label on a light face (an insensitive
# one's label is grey; a window not drawn yet is black).
open_button_sensitive() {
    local w h
    read -r w h < <(xdotool getwindowgeometry --shell "$1" 2>/dev/null |
        awk -F= '/^WIDTH=/ { w = $2 } /^HEIGHT=/ { h = $2 } END { print w, h }')
    [ -n "$w" ] && import -window "$1" -crop "66x20+$((w - 90))+$((h - 34))" +repage -colorspace Gray \
        -format '%[fx:minima < 0.4 && maxima > 0.8]' info: 2>/dev/null | grep -qx 1
}
# true once window $1 is not shown (or no longer exists).
unmapped() { ! xwininfo -id "$1" 2>/dev/null | grep -q IsViewable; }

# The pop-ups (menus, bubbles) process $1 has open: its viewable
# override-redirect windows, one "X Y W H" line each, largest first.
popups() {
    local w
    for w in $(xdotool search --onlyvisible --pid "$1" 2>/dev/null); do
        xwininfo -id "$w" 2>/dev/null | awk '
            /Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
            /Width:/ { w = $NF } /Height:/ { h = $NF } /Override Redirect State: yes/ { o = 1 }
            END { if (o) print x, y, w, h }'
    done | sort -k3,3nr -k4,4nr
}
popup_count() { popups "$1" | wc -l; }
# true once process $1 has exactly $2 pop-ups open.
popups_are() { [ "$(popup_count "$1")" = "$2" ]; }

# The pointer's place on the screen, as "X Y".
pointer() { xdotool getmouselocation --shell | awk -F= '/^X=/{x=$2} /^Y=/{y=$2} END{print x, y}'; }

# Starts a window manager (openbox) and waits up to 20 s until it manages
# the screen: it names its check window on the root window once it holds
# the screen's redirection, and then rests in its loop. WM is its process.
WM=
start_wm() {
    openbox > "$SCRATCH/openbox.log" 2>&1 &
    WM=$!
    PIDS+=("$WM")
    wait_for wm_running && wait_handled "$WM"
}
wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }

# wait_handled for process $1, after the window manager's own when one
# runs: it sees a click on a window before the window does (it lets the
# click through once it has raised and focused the window), and it tells
# a window it moved where it now is.
wait_settled() { { [ -z "$WM" ] || wait_handled "$WM"; } && wait_handled "$1"; }

# Waits until process $1 has taken the new place of a window of its that
# was moved (see no_timer_due).
wait_moved() { wait_settled "$1" && wait_for no_timer_due "$1"; }
