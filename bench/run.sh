#!/usr/bin/env bash
# Times karvel against the floor (bench/floor.cpp: open the WADs, read the
# directories and the level's five lumps, nothing else), against
# `deutex -usedtex` and against itself at double the input, with hyperfine;
# then peak memory with /usr/bin/time -v. Prints one Markdown table row per
# figure: the ratio of karvel's median time to the other command's, each
# round one hyperfine run of both, the median over five rounds; and karvel's
# median time. The "every level" rows name the worst level of the WAD.
#
#   bash bench/run.sh [--quick] [BUILD_DIR]     (BUILD_DIR defaults to build/quick)
#
# --quick makes one round of two runs a command and takes three levels of each
# real WAD: it shows that the benchmark works, and its figures mean nothing.
set -euo pipefail
cd "$(dirname "$0")/.."

quick=0
if [ "${1:-}" = "--quick" ]; then quick=1; shift; fi
build=$(realpath "${1:-build/quick}")
karvel=$build/karvel
floor=$build/bench/karvel_floor
make_wads=$build/bench/make_bench_wads
for program in "$karvel" "$floor" "$make_wads"; do
  if [ ! -x "$program" ]; then
    echo "bench: $program is missing; build first: cmake --preset quick && cmake --build --preset quick" >&2
    exit 1
  fi
done
command -v hyperfine >/dev/null || { echo "bench: hyperfine is missing (apt-get install hyperfine)" >&2; exit 1; }

doom=/usr/share/games/doom
deutex=/usr/games/deutex
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
if [ -f $doom/freedoom2.wad ]; then "$make_wads" . $doom/freedoom2.wad; else "$make_wads" .; fi

# hyperfine runs all runs of one command before the other's, so a change of
# load on a shared machine between them would skew a ratio: every figure is
# taken in several rounds, each timing both commands side by side, and the
# median of the rounds' ratios is reported.
if [ $quick = 1 ]; then
  runs=(--runs 2); level_runs=(--runs 2); rounds=1
else
  runs=(--warmup 3 --runs 15); level_runs=(--warmup 2 --runs 8); rounds=5
fi

# median seconds of the command on line $1 (2 = first) of hyperfine's CSV
median() { awk -F, -v line="$1" 'NR == line { print $4 }' h.csv; }
ms() { awk -v s="$1" 'BEGIN { printf "%.2f ms", s * 1000 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
middle() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
row() { printf '| %s | %s | %s | %s |\n' "$@"; }

# Times both commands in rounds; sets first to the median time of the
# command given first and r to the median ratio of its time to the other's.
# Which of them hyperfine runs first changes from round to round: timed
# against itself, a command read about 3 % slower when it ran first (median
# of ten rounds).
compare() {
  local -n options=$1
  local ratios=() firsts=() round order mine theirs
  for ((round = 0; round < rounds; round++)); do
    # Lines of hyperfine's CSV: 2 for the command it ran first, 3 for the other.
    if ((round % 2 == 0)); then order=("$2" "$3") mine=2 theirs=3; else order=("$3" "$2") mine=3 theirs=2; fi
    # Its warnings about outliers go to a file, shown only when it fails.
    if ! hyperfine -N --style none "${options[@]}" --export-csv h.csv "${order[@]}" >/dev/null 2>h.err; then
      cat h.err >&2
      exit 1
    fi
    firsts+=("$(median $mine)")
    ratios+=("$(ratio "$(median $mine)" "$(median $theirs)")")
  done
  first=$(printf '%s\n' "${firsts[@]}" | middle)
  r=$(printf '%s\n' "${ratios[@]}" | middle)
}

echo "karvel benchmark: $(nproc) cores, $(lscpu | sed -n 's/^Model name: *//p' | head -1), load $(cut -d' ' -f1-3 /proc/loadavg)"
echo
row "run" "median ratio" "karvel median" "target"
row "---" "---" "---" "---"

# The floor of a +vl run, which must write its list: the floor that also
# writes as many bytes as karvel's list of that run (karvel's arguments
# without -o). A plain run's floor is the floor itself.
floor_for() {
  $1 -o floor_probe.txt >/dev/null
  echo "$floor -w $(wc -c < floor_probe.txt) floor_list.txt"
}

# Every level of each real WAD, plain and +vl (against the floor that writes
# as much); the row names the worst level.
levels_of() {
  local m e
  case $1 in
    freedoom1.wad) for e in 1 2 3 4; do for m in 1 2 3 4 5 6 7 8 9; do echo "$e $m"; done; done ;;
    *) for m in $(seq 1 32); do echo "0 $m"; done ;;
  esac
}
for wad in freedoom1.wad freedoom2.wad freedm.wad; do
  if [ ! -f $doom/$wad ]; then row "$wad, every level" "skipped: $doom/$wad is missing" "" ""; continue; fi
  for mode in plain +vl; do
    worst=0 worst_level="" worst_time=0 count=0
    while read -r e m; do
      count=$((count + 1))
      if [ $quick = 1 ] && [ $count -gt 3 ]; then break; fi
      if [ "$e" = 0 ]; then level=$(printf 'MAP%02d' "$m"); args="-m $m"; else level="E${e}M$m"; args="-e $e -m $m"; fi
      if [ $mode = +vl ]; then
        compare level_runs "$karvel -w $doom/$wad $args +vl -o list.txt" "$(floor_for "$karvel -w $doom/$wad $args +vl") $level $doom/$wad"
      else
        compare level_runs "$karvel -w $doom/$wad $args -o list.txt" "$floor $level $doom/$wad"
      fi

      if awk -v a="$r" -v b="$worst" 'BEGIN { exit !(a > b) }'; then
        worst=$r worst_level=$level worst_time=$first
      fi
    done < <(levels_of $wad)
    floor_name="floor"; [ $mode = +vl ] && floor_name="floor writing as much"
    row "$wad, every level, $mode (worst: $worst_level)" "$worst x $floor_name" "$(ms "$worst_time")" "<= 1.5"
  done
done

if [ -f map12.wad ] && [ -x $deutex ]; then
  compare runs "$karvel -w $doom/freedoom2.wad -file map12.wad -m 12 -o list.txt" "$deutex -usedtex map12.wad"
  row "MAP12 of freedoom2 as a one-level patch WAD" "$r x deutex -usedtex" "$(ms "$first")" "<= 0.5"
else
  row "MAP12 as a one-level patch WAD" "skipped: needs freedoom2.wad and $deutex" "" ""
fi

main=$doom/freedoom2.wad
if [ -f $main ]; then
  compare runs "$karvel -w $main -pw patch65535.wad -m 1 -o list.txt" "$floor MAP01 $main patch65535.wad"
  row "65,535-entry patch WAD over freedoom2.wad, MAP01" "$r x floor" "$(ms "$first")" "<= 2.5"
fi
compare runs "$karvel -w level32767.wad -e 1 -m 1 +vl -o list.txt" "$(floor_for "$karvel -w level32767.wad -e 1 -m 1 +vl") E1M1 level32767.wad"
row "level of 32,767 sidedefs, +vl" "$r x floor writing as much" "$(ms "$first")" "<= 2.5"
compare runs "$karvel -w level32767.wad -e 1 -m 1 -o list.txt" "$floor E1M1 level32767.wad"
row "level of 32,767 sidedefs, plain" "$r x floor" "$(ms "$first")" ""
# Names made to collide in an index that picks a slot from the key alone,
# against random names: a level of 32,767 sidedefs, each with a name of its own.
compare runs "$karvel -w crafted.wad -e 1 -m 1 -o list.txt" "$karvel -w random.wad -e 1 -m 1 -o list.txt"
row "32,767 crafted names over as many random ones, plain" "x $r" "$(ms "$first")" "<= 1.5"

# The floor that also writes a list as long as karvel's +vl list, the way
# karvel writes it: what writing the list alone costs, whatever makes it.
floor_writing() {  # ROW-TEXT MARKER WAD... (karvel's arguments for the level in $level_args)
  local text=$1 marker=$2; shift 2
  "$karvel" $level_args +vl -o list.txt >/dev/null
  local bytes; bytes=$(wc -c < list.txt)
  compare runs "$floor -w $bytes floor_list.txt $marker $*" "$floor $marker $*"
  row "$text ($bytes bytes)" "$r x floor" "" "(no target)"
}
if [ -f $main ]; then
  level_args="-w $main -m 12"
  floor_writing "floor writing the +vl list of MAP12, freedoom2.wad" MAP12 $main
fi
level_args="-w level32767.wad -e 1 -m 1"
floor_writing "floor writing the +vl list of the 32,767-sidedef level" E1M1 level32767.wad

# Doubling the input: the larger run's median over the smaller's.
for mode in plain +vl; do
  verbose=""; [ $mode = +vl ] && verbose="+vl"
  for pair in "8192 16384" "16384 32767"; do
    set -- $pair
    compare runs "$karvel -w level$2.wad -e 1 -m 1 $verbose -o list.txt" "$karvel -w level$1.wad -e 1 -m 1 $verbose -o list.txt"
    row "$2 sidedefs over $1, $mode" "x $r" "$(ms "$first")" "<= 2"
  done
done
if [ -f $main ]; then
  compare runs "$karvel -w $main -pw patch65535.wad -m 1 -o list.txt" "$karvel -w $main -pw patch32768.wad -m 1 -o list.txt"
  row "65,535-entry patch WAD over 32,768" "x $r" "$(ms "$first")" "<= 2"
fi

# Peak resident memory, karvel and the floor on the same input.
peak_kib() { /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ { print $2 }'; }
mib() { awk -v k="$1" 'BEGIN { printf "%.1f MiB", k / 1024 }'; }
if [ -x /usr/bin/time ]; then
  k=$(peak_kib "$karvel" -w level32767.wad -e 1 -m 1 +vl -o list.txt)
  f=$(peak_kib "$floor" E1M1 level32767.wad)
  row "peak memory, 32,767 sidedefs +vl" "karvel $(mib "$k"), floor $(mib "$f")" "" "few MiB over floor + records"
  if [ -f $main ]; then
    k=$(peak_kib "$karvel" -w $main -pw patch65535.wad -m 1 -o list.txt)
    f=$(peak_kib "$floor" MAP01 $main patch65535.wad)
    row "peak memory, 65,535-entry patch WAD" "karvel $(mib "$k"), floor $(mib "$f")" "" "few MiB over floor + records"
  fi
else
  row "peak memory" "skipped: /usr/bin/time is missing (apt-get install time)" "" ""
fi

# karvel-check: every level of freedoom2.wad against the floor that reads the
# directories, TEXTURE1, TEXTURE2 and PNAMES, the header of each PNAMES
# name's lump, and the eight lumps of every level that its loading needs; 32
# levels against 16 (levels32.wad holds levels16.wad's levels twice); and 32
# level markers without their lumps ahead of a million entries against the
# same with their lumps. A run that finds something ends with status 1, which
# hyperfine is told to take.
check=$build/karvel-check
check_runs=("${runs[@]}" -i)
if [ -x "$check" ] && [ -f $main ]; then
  compare runs "$check -w $main" "$floor -c $main"
  row "karvel-check, every level of freedoom2.wad" "$r x floor" "$(ms "$first")" "<= 1.5"
  compare check_runs "$check -w $main +mt" "$floor -c $main"
  row "karvel-check +mt, every level of freedoom2.wad" "$r x floor" "$(ms "$first")" "<= 2"
  compare check_runs "$check -w levels32.wad +mt" "$check -w levels16.wad +mt"
  row "karvel-check +mt, 32 levels over 16" "x $r" "$(ms "$first")" "<= 2"
else
  row "karvel-check" "skipped: needs $check and $main" "" ""
fi
if [ -x "$check" ]; then
  compare check_runs "$check -w markers_bare.wad" "$check -w markers_whole.wad"
  row "karvel-check, 32 bare level markers ahead of a million entries over the same with their lumps" "x $r" "$(ms "$first")" "<= 1.5"
fi

# karvel-check +ship and +unused: 196,605 wall names and as many texture
# definitions made to collide in a set that hashes a key as itself, against
# random names; switches and animations chained 20,000 links long, each
# link a record of its own in the reverse order, against as many records
# that link nothing further.
if [ -x "$check" ]; then
  for list in +ship +unused; do
    compare level_runs "$check -w ship_main.wad -pw ship_crafted.wad $list" "$check -w ship_main.wad -pw ship_random.wad $list"
    row "karvel-check $list, 196,605 crafted names over as many random ones" "x $r" "$(ms "$first")" "<= 3"
    compare runs "$check -w ship_main.wad -pw ship_chain.wad $list -engine boom" "$check -w ship_main.wad -pw ship_pairs.wad $list -engine boom"
    row "karvel-check $list, partner chains of 20,000 links over as many pairs" "x $r" "$(ms "$first")" "<= 3"
  done
else
  row "karvel-check +ship and +unused" "skipped: needs $check" "" ""
fi

# karvel-pack: every level of a large patch WAD (freedoom2.wad whole, as a
# patch WAD over itself: 32 levels and 3,649 lumps, 17.8 MB of them copied)
# against the floor that reads what the packer must (the directories, the
# texture lumps, every level's five lumps and every lump of the patch WAD),
# and against the floor that also writes as many bytes beside the pack and
# renames them onto it.
pack=$build/karvel-pack
if [ -x "$pack" ] && [ -f $main ]; then
  { printf PWAD; tail -c +5 $main; } > patch_whole.wad
  "$pack" -w $main -pw patch_whole.wad -o pack.wad -s
  compare runs "$pack -w $main -pw patch_whole.wad -o pack.wad -s" "$floor -p $main patch_whole.wad"
  row "karvel-pack, every level of freedoom2.wad as a patch WAD" "$r x floor" "$(ms "$first")" "<= 2"
  compare runs "$pack -w $main -pw patch_whole.wad -o pack.wad -s" \
    "$floor -pw $(wc -c < pack.wad) floor_pack.wad $main patch_whole.wad"
  row "karvel-pack, the same" "$r x floor writing as much" "$(ms "$first")" "<= 1.5"
else
  row "karvel-pack" "skipped: needs $pack and $main" "" ""
fi
