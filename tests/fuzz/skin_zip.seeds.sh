#!/usr/bin/env bash
# Writes seed archives for the skin_zip target into OUT_DIR: a plain and an
# encrypted skin package, and one holding a layout.
set -euo pipefail
out=${1:?OUT_DIR}
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir -p defs layout
cat > uires.idx <<'X'
<resource><SkinXml><file name="skin1" path="defs/skin1.xml"/></SkinXml><LAYOUT><file name="main" path="layout/main.xml"/></LAYOUT></resource>
X
echo '<skin><colorrect name="btnskin" size="8,8"/></skin>' > defs/skin1.xml
echo '<SOUI width="60" height="40"><root><img skin="btnskin" pos="0,0,-0,-0"/></root></SOUI>' > layout/main.xml
zip -q -X "$out/plain.zip" uires.idx defs/skin1.xml layout/main.xml
zip -q -X -P 'www.kelvaro-zr5-skin.com' "$out/encrypted.zip" uires.idx defs/skin1.xml layout/main.xml
