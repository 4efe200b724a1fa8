#!/usr/bin/env bash
# Runs the bash recipes of the README's "Recipes" section as they stand, in a
# scratch directory where build/quick/karvel is the program under test. Each
# recipe's output must be what the README shows after it ("..." stands for
# lines left out), and its results what karvel's own list files give.
#   recipes_test.sh KARVEL README WORK_DIR
set -euo pipefail
exec </dev/null
karvel=$1 readme=$2 work=$3
doom=/usr/share/games/doom

fail() { printf 'recipes_test: %s\n' "$*" >&2; exit 1; }

for wad in freedoom1.wad freedoom2.wad; do
  if [ ! -f "$doom/$wad" ]; then
    [ -z "${KARVEL_REQUIRE_REAL_WADS:-}" ] || fail "$doom/$wad is missing"
    echo "recipes test skipped: $doom/$wad is missing (Debian: freedoom)"
    exit 0
  fi
done

rm -rf "$work"
mkdir -p "$work/build/quick" "$work/own"
ln -s "$karvel" "$work/build/quick/karvel"

# recipe.N.sh for each sh block of the section, shown.N.txt for the text block
# that follows it.
awk -v dir="$work" '
  /^## / { in_section = ($0 == "## Recipes"); next }
  !in_section { next }
  /^```sh$/ { n++; out = dir "/recipe." n ".sh"; next }
  /^```text$/ && n && !shown[n]++ { out = dir "/shown." n ".txt"; next }
  /^```/ { if (out) close(out); out = ""; next }
  out { print > out }
' "$readme"
recipes=$(cd "$work" && ls recipe.*.sh 2>/dev/null | wc -l)
[ "$recipes" -eq 4 ] || fail "the README's Recipes section has $recipes sh blocks, not 4"

# Whether the output holds the shown lines: each run of lines between "..."
# lines appears whole, in order; without "..." at the start or end, the output
# must start or end there too.
shows() {
  awk '
    NR == FNR { o[++n] = $0; next }
    { s[++m] = $0 }
    END {
      pos = 1; i = 1
      while (i <= m) {
        if (s[i] == "...") { i++; continue }
        j = i; while (j <= m && s[j] != "...") j++
        len = j - i; found = 0
        for (k = pos; k + len - 1 <= n; k++) {
          ok = 1
          for (t = 0; t < len; t++) if (o[k + t] != s[i + t]) { ok = 0; break }
          if (ok) { found = 1; break }
          if (i == 1) break
        }
        if (!found) { print "not shown as in the README: " s[i]; exit 1 }
        pos = k + len; i = j
      }
      if (m && s[m] != "..." && pos != n + 1) { print "the output goes on after: " s[m]; exit 1 }
    }' "$1" "$2"
}

for i in $(seq "$recipes"); do
  # A recipe's status is not its verdict (diff ends with 1 when the lists differ).
  (cd "$work" && bash "recipe.$i.sh" >"out.$i" 2>"err.$i") || true
  [ ! -s "$work/err.$i" ] || fail "recipe $i wrote to standard error:"$'\n'"$(cat "$work/err.$i")"
  [ -f "$work/shown.$i.txt" ] || fail "recipe $i has no output shown after it"
  why=$(shows "$work/out.$i" "$work/shown.$i.txt") \
    || fail "recipe $i: $why"$'\n'"its output:"$'\n'"$(cat "$work/out.$i")"
done

# Every level listed by the loops, as karvel lists it.
own() { (cd "$work/own" && "$karvel" "$@" >/dev/null) || fail "karvel $* failed"; }
for m in $(seq -w 32); do
  own -w "$doom/freedoom2.wad" -m "$m" -o "map$m.txt"
  cmp "$work/own/map$m.txt" "$work/map$m.txt" || fail "map$m.txt differs from karvel's MAP$m list"
done
for e in 1 2 3 4; do
  for m in $(seq 9); do
    own -w "$doom/freedoom1.wad" -e "$e" -m "$m" -o "e${e}m$m.txt"
    cmp "$work/own/e${e}m$m.txt" "$work/e${e}m$m.txt" || fail "e${e}m$m.txt differs from karvel's E${e}M$m list"
  done
done

# The searches: the name lines of each name, file by file, from karvel's lists.
names=$(grep -o "grep -H ' [^ ]*\\\$' map\\*\\.txt" "$work/recipe.3.sh" | sed "s/^grep -H ' //; s/\\\$'.*//")
[ "$(echo "$names" | wc -l)" -eq 2 ] || fail "recipe 3 searches for: $names"
expected=$(for name in $names; do
  (cd "$work/own" && awk -v name="$name" 'NF == 2 && $1 ~ /^[0-9]+$/ && $2 == name { print FILENAME ":" $0 }' map*.txt)
done)
[ -n "$expected" ] || fail "no level uses $names"
[ "$(cat "$work/out.3")" = "$expected" ] || fail "recipe 3 found"$'\n'"$(cat "$work/out.3")"$'\n'"expected"$'\n'"$expected"

# The comparison: the list with the patch WAD is karvel's, and the difference is real.
own -w "$doom/freedoom2.wad" -pw "$work/my-edit.wad" -m 1 -o edit-map01.txt
cmp "$work/own/edit-map01.txt" "$work/edit-map01.txt" || fail "edit-map01.txt differs from karvel's list"
expected=$(diff "$work/own/map01.txt" "$work/own/edit-map01.txt" || true)
[ -n "$expected" ] || fail "the patch WAD of recipe 4 changes nothing in MAP01"
[ "$(cat "$work/out.4")" = "$expected" ] || fail "recipe 4 printed"$'\n'"$(cat "$work/out.4")"$'\n'"expected"$'\n'"$expected"
echo "recipes_test: $recipes recipes as the README states them"
