#!/usr/bin/env bash
# Seeds for the skin loader: pairs of skin archives (a 16-bit little-endian
# length, then the two archives): plain then encrypted with the default
# password, the same skin names with other attributes, and one pair whose
# second archive holds a skin type the first did not.
set -euo pipefail
out=${1:?OUT_DIR}
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
archive() {  # NAME SKINS [ZIP OPTIONS]
  local name=$1 skins=$2; shift 2
  mkdir -p "$name/defs" "$name/layout"
  cat > "$name/uires.idx" <<'X'
<resource><SkinXml><file name="skin1" path="defs/skin1.xml"/></SkinXml><LAYOUT><file name="main" path="layout/main.xml"/></LAYOUT></resource>
X
  echo "<skin>$skins</skin>" > "$name/defs/skin1.xml"
  echo '<SOUI width="60" height="40"><root><img skin="btnskin" pos="0,0,-0,-0"/><img skin="other" pos="0,0,20,20"/></root></SOUI>' > "$name/layout/main.xml"
  (cd "$name" && zip -q -X "$@" "../$name.zip" uires.idx defs/skin1.xml layout/main.xml)
}
pair() {  # OUT FIRST.zip SECOND.zip
  python3 -c 'import sys; n=len(open(sys.argv[1],"rb").read()); sys.stdout.buffer.write(bytes([n&255,n>>8]))' "$2" > "$out/$1"
  cat "$2" "$3" >> "$out/$1"
}
archive a '<colorrect name="btnskin" size="8,8" normal="#ff0000"/>'
archive b '<colorrect name="btnskin" size="4,4" normal="#00ff00"/><colorrect name="other" size="2,2"/>' -P 'www.kelvaro-zr5-skin.com'
archive c '<imglist name="btnskin" src="IMG:missing" states="4"/>' -P 'wrong password'
pair plain-then-encrypted a.zip b.zip
pair encrypted-then-plain b.zip a.zip
pair wrong-password a.zip c.zip
