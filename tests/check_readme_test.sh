#!/usr/bin/env bash
# Runs the shell blocks of the README's "Checking a WAD" section as they stand,
# in a scratch directory where build/native/karvel-check and
# build/native/karvel-pack are the programs under test and
# build/native/sample.wad the build's sample WAD. Each block's output,
# standard output and standard error as a terminal shows them, must be the
# text block that the README shows after it, byte for byte.
#   check_readme_test.sh KARVEL_CHECK SAMPLE_WAD README WORK_DIR KARVEL_PACK
set -euo pipefail
exec </dev/null
check=$1 sample=$2 readme=$3 work=$4 pack=$5
doom=/usr/share/games/doom

fail() { printf 'check_readme_test: %s\n' "$*" >&2; exit 1; }

for wad in freedoom1.wad freedoom2.wad freedm.wad; do
  if [ ! -f "$doom/$wad" ]; then
    [ -z "${KARVEL_REQUIRE_REAL_WADS:-}" ] || fail "$doom/$wad is missing"
    echo "check readme test skipped: $doom/$wad is missing (Debian: freedoom, freedm)"
    exit 0
  fi
done

rm -rf "$work"
mkdir -p "$work/build/native"
ln -s "$check" "$work/build/native/karvel-check"
ln -s "$pack" "$work/build/native/karvel-pack"
cp "$sample" "$work/build/native/sample.wad"

# block.N.sh for each sh block of the section, shown.N.txt for the text block
# that follows it.
awk -v dir="$work" '
  /^## / { in_section = ($0 == "## Checking a WAD"); next }
  !in_section { next }
  /^```sh$/ { n++; out = dir "/block." n ".sh"; next }
  /^```text$/ && n && !shown[n]++ { out = dir "/shown." n ".txt"; next }
  /^```/ { if (out) close(out); out = ""; next }
  out { print > out }
' "$readme"
blocks=$(cd "$work" && ls block.*.sh 2>/dev/null | wc -l)
[ "$blocks" -eq 5 ] || fail "the README's Checking a WAD section has $blocks sh blocks, not 5"

for i in $(seq "$blocks"); do
  (cd "$work" && bash "block.$i.sh" >"out.$i" 2>&1) || true
  [ -f "$work/shown.$i.txt" ] || fail "block $i has no output shown after it"
  cmp -s "$work/out.$i" "$work/shown.$i.txt" \
    || fail "block $i prints"$'\n'"$(cat "$work/out.$i")"$'\n'"where the README shows"$'\n'"$(cat "$work/shown.$i.txt")"
done
echo "check_readme_test: $blocks blocks as the README states them"
