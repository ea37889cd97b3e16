#!/bin/sh
# Seeds for instance_request: the show request sent plainly, with our own
# credentials and with another user's, and near misses.
set -e
out=${1:?output folder}
mkdir -p "$out"
printf '\000show' > "$out/plain-show"
printf '\001show' > "$out/own-show"
printf '\002show' > "$out/other-show"
printf '\000shows' > "$out/longer"
printf '\000sho' > "$out/shorter"
printf '\000' > "$out/empty"
