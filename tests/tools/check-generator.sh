#!/usr/bin/env bash
# Runs one generator of tools/ into a scratch folder and checks that what it
# writes is, byte for byte, what the tree holds, and that the tree holds no
# file of that kind which the generator no longer writes.
# Usage: check-generator.sh SOURCE-DIR make-translators|make-skin|make-sounds
set -euo pipefail
src=$1
generator=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Pairs of (folder the generator wrote, committed folder); the files compared
# are those matching $pattern.
case $generator in
make-translators)
  python3 "$src/tools/make-translators" "$scratch/out"
  pairs=("$scratch/out" "$src/resources/translator")
  pattern='*.xml'
  ;;
make-skin)
  bash "$src/tools/make-skin" "$scratch/out" >/dev/null
  pairs=("$scratch/out/skin" "$src/resources/skin" "$scratch/out/icons" "$src/resources/icons")
  pattern='*.png'
  ;;
make-sounds)
  bash "$src/tools/make-sounds" "$scratch/out" >/dev/null
  pairs=("$scratch/out" "$src/resources/sounds")
  pattern='*.wav'
  ;;
*)
  echo "unknown generator $generator" >&2
  exit 2
  ;;
esac

bad=0
for ((i = 0; i < ${#pairs[@]}; i += 2)); do
  made=${pairs[i]}
  kept=${pairs[i + 1]}
  names=$( (cd "$made" && find . -maxdepth 1 -name "$pattern" -type f; cd "$kept" && find . -maxdepth 1 -name "$pattern" -type f) | sort -u)
  checked=0
  for name in $names; do
    checked=$((checked + 1))
    if [ ! -f "$made/$name" ]; then
      echo "${kept#"$src"/}/${name#./} is committed, but $generator no longer writes it"
      bad=1
    elif [ ! -f "$kept/$name" ]; then
      echo "$generator writes ${kept#"$src"/}/${name#./}, which is not committed"
      bad=1
    elif ! cmp -s "$made/$name" "$kept/$name"; then
      echo "${kept#"$src"/}/${name#./} differs from what $generator writes"
      case $name in *.xml) diff "$kept/$name" "$made/$name" || true ;; esac
      bad=1
    fi
  done
  if [ "$checked" -eq 0 ]; then
    echo "$generator wrote nothing into ${kept#"$src"/}"
    bad=1
  fi
done
if [ "$bad" -ne 0 ]; then
  echo "FAIL: run tools/$generator and commit its output with the change that made it differ"
  exit 1
fi
echo "$generator reproduces what is committed"
