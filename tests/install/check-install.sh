#!/usr/bin/env bash
# Installs the build into a staging folder (DESTDIR, so nothing of the
# machine is touched) and checks what users get: the executable, the desktop
# entry and the udev rule, each where it belongs and well formed.
#
# check-install.sh <build dir> <source dir> <prefix> <bin dir> <data dir> <udev rules dir> default|named
set -euo pipefail
build=$1 src=$2 prefix=$3 bindir=$4 datadir=$5 udevdir=$6 udevnamed=$7

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
DESTDIR="$stage" cmake --install "$build" >/dev/null

fail() { echo "FAIL: $*" >&2; exit 1; }
under_prefix() { case "$1" in /*) echo "$stage$1" ;; *) echo "$stage$prefix/$1" ;; esac; }

exe="$(under_prefix "$bindir")/kelvaro-zr5"
[ -x "$exe" ] || fail "no executable at $exe"

# --- desktop entry -----------------------------------------------------------
desktop="$(under_prefix "$datadir")/applications/kelvaro-zr5.desktop"
[ -f "$desktop" ] || fail "no desktop entry at $desktop"
[ "$(head -n1 "$desktop")" = "[Desktop Entry]" ] || fail "desktop entry does not start with its group"
bad=$(grep -vE '^(#.*|\[Desktop Entry\]|[A-Za-z0-9-]+(\[[A-Za-z_@]+\])?=.*|)$' "$desktop" || true)
[ -z "$bad" ] || fail "malformed desktop entry lines: $bad"
dups=$(grep -oE '^[^=#]+=' "$desktop" | sort | uniq -d)
[ -z "$dups" ] || fail "duplicate desktop keys: $dups"
value() { sed -n "s/^$1=//p" "$desktop"; }
[ "$(value Type)" = "Application" ] || fail "Type is not Application"
[ "$(value Name)" = "KELVARO ZR5" ] || fail "Name is not the window title"
[ "$(value Icon)" = "kelvaro-zr5" ] || fail "Icon is not kelvaro-zr5"
command=$(value Exec | cut -d' ' -f1)
[ -x "$(dirname "$exe")/$command" ] || fail "Exec=$command is not the installed program"
case "$(value Categories)" in *\;) ;; *) fail "Categories must end with ';'" ;; esac

# --- udev rule ---------------------------------------------------------------
rules="$(under_prefix "$udevdir")/70-kelvaro-zr5.rules"
[ -f "$rules" ] || fail "no udev rule at $rules"

# The ids are the program's defaults for "data.dat"; where the program
# states them, the rule must agree.
vid=1209 pid=001f
if header=$(grep -rhoE 'kDefault(Vendor|Product)Id = (0x)?[0-9A-Fa-f]+' "$src/app" 2>/dev/null); then
    v=$(sed -n 's/.*kDefaultVendorId = //p' <<<"$header")
    p=$(sed -n 's/.*kDefaultProductId = //p' <<<"$header")
    [ -n "$v" ] && vid=$(printf '%04x' "$((v))")
    [ -n "$p" ] && pid=$(printf '%04x' "$((p))")
fi
lines=$(grep -vE '^[[:space:]]*(#|$)' "$rules")
[ "$(wc -l <<<"$lines")" -eq 1 ] || fail "expected one rule line, got: $lines"
grep -qE "^SUBSYSTEM==\"hidraw\", KERNEL==\"hidraw\*\", ATTRS\{idVendor\}==\"$vid\", ATTRS\{idProduct\}==\"$pid\", TAG\+=\"uaccess\"$" <<<"$lines" \
    || fail "rule does not grant uaccess to $vid:$pid hidraw nodes: $lines"
# logind turns the uaccess tag into an ACL in 73-seat-late.rules.
num=$(basename "$rules" | cut -d- -f1)
[ "$num" -lt 73 ] || fail "rule file must sort before 73-seat-late.rules"

# --- another prefix at install time ------------------------------------------
# `cmake --install --prefix` after configuring keeps every file under the
# prefix it names; only a rules folder the builder named absolute is outside.
other=/opt/zr5-install-check
restage=$(mktemp -d)
trap 'rm -rf "$stage" "$restage"' EXIT
DESTDIR="$restage" cmake --install "$build" --prefix "$other" >/dev/null
outside=$(cd "$restage" && find . -type f ! -path ".$other/*")
if [ "$udevnamed" = named ] && [ "${udevdir#/}" != "$udevdir" ]; then
  outside=$(grep -vxF "./${udevdir#/}/70-kelvaro-zr5.rules" <<<"$outside" || true)
fi
[ -z "$outside" ] || fail "installed outside the prefix $other: $outside"

echo "install layout OK: $exe, $desktop, $rules ($vid:$pid)"
