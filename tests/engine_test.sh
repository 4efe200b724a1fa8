#!/usr/bin/env bash
# Runs the real engines, Chocolate Doom and dsda-doom, headless on patch WADs
# over the Freedoom IWADs and checks (a) what each engine does with each case,
# as the table below states it, and (b) that karvel-check agrees: under
# -engine vanilla with Chocolate Doom, under -engine boom with dsda-doom.
#   engine_test.sh MAKE_ENGINE_FIXTURES KARVEL_CHECK WORK_DIR
# Environment: ENGINE_TEST_ENGINES_ONLY=1 checks (a) alone;
# ENGINE_TEST_ALL_LEVELS=1 runs the clean IWADs on every level, not the first;
# ENGINE_TEST_SECONDS (3) is how long a run must last to count as running;
# ENGINE_TEST_JOBS (16) the runs at once.
set -euo pipefail
exec </dev/null
make_fixtures=$1 check=$2 work=$3
doom=/usr/share/games/doom
seconds=${ENGINE_TEST_SECONDS:-3}
jobs=${ENGINE_TEST_JOBS:-16}

# One row a run. case: the patch WAD that make_engine_fixtures writes as
# CASE.wad, or - for the IWAD alone; warp: the -warp arguments, words joined
# by commas; chocolate and dsda: what that engine does:
#   start   stops before the level (while it builds textures, switches, animations)
#   level   stops when the level starts or loads, or crashes in it
#   wrong   runs on, and its log at the level names the key (dsda: "bad
#           texture", "not found"): a wall or floor drawn wrong
#   unseen  runs on, and the run does not show what it draws wrong (from the
#           wrong lump, or an animation through the wrong flats)
#   runs    runs on
# key: the name that karvel-check's findings hold where the engine does not
# simply run: karvel-check then ends with status 1, and each line it prints
# names the key (KEY+: one line at least; other findings may come too); where
# the engine runs, status 0 and nothing. check: - for that, or udmf:LEVEL for
# status 2, LEVEL named on standard error, the findings as the key says.
rows='
# case                  iwad       warp  chocolate  dsda    key       check
-                       freedoom1  1,1   runs       runs    -         -
-                       freedoom2  1     runs       runs    -         -
-                       freedm     1     runs       runs    -         -
# a patch with no lump: every texture is built at start, used or not
missing_patch           freedoom2  1     start      start   MYTEX001  -
missing_patch_used      freedoom2  1     start      start   MYTEX001  -
new_patch               freedoom2  1     runs       runs    -         -
# PNAMES of one name: ASHWALL2 is the first texture with a patch past it
pnames_one              freedoom2  1     start      level   ASHWALL2+ -
# skies: SKY3 is looked up for every DOOM II map
no_sky3                 freedoom2  1     level      level   SKY3      -
no_sky1                 freedoom2  1     level      level   SKY1      -
no_sky2                 freedoom2  12    level      level   SKY2      -
no_sky4_doom1           freedoom1  4,1   level      level   SKY4      -
# switches: vanilla looks both textures up at start, boom skips the pair;
# freedoom1 has SW1BLUE on the walls of E1M5
no_sw2brcom             freedoom2  1     start      runs    SW2BRCOM  -
no_sw1blue_doom1        freedoom1  1,5   start      wrong   SW1BLUE   -
# animations: the last frame must exist and come after the first
no_blodgr4              freedoom2  1     start      start   BLODGR4   -
blodgr4_first           freedoom2  1     start      start   BLODGR4   -
no_blodgr1              freedoom2  1     runs       runs    -         -
nukage1_ff              freedoom2  1     start      start   NUKAGE1   -
# boom reads ANIMATED and SWITCHES (dsda-doom.wad has both, the built-in
# lists); a flat that is not found is the -N0_TEX- of dsda-doom.wad, past
# every flat of the IWAD, so that FLOOR4_8 cycles through all of them
animated_no_last        freedoom2  1     runs       start   NOANIM04  -
animated_bad_cycle      freedoom2  1     runs       start   ASHWALL2  -
animated_flat_no_last   freedoom2  1     runs       unseen  NOFLAT04  -
# a type byte of 3 is a texture cycle as 1 is; one frame is a bad cycle
animated_type3_no_last  freedoom2  1     runs       start   NOANIM04  -
animated_one_frame      freedoom2  1     runs       start   ASHWALL2  -
switches_no_textures    freedoom2  1     runs       runs    -         -
# flats: vanilla sees one range, the last F_START to the last F_END; AQF001
# is the floor of sector 0 of MAP01
own_f_start             freedoom2  1     level      runs    AQF001+   -
own_f_start_flat        freedoom2  1     level      runs    AQF001+   -
own_ff_start_flat       freedoom2  1     runs       runs    -         -
own_ff_start_flat_used  freedoom2  1     unseen     runs    MYFLAT01  -
nukage_all_ff           freedoom2  11    unseen     runs    NUKAGE1+  -
# names that a level uses
unknown_flat            freedoom2  1     level      wrong   NOFLAT    -
unknown_texture         freedoom2  1     level      wrong   NOTEX001  -
map33                   freedoom2  33    level      wrong   NOTEX033  -
# Hexen format: chocolate reads it as DOOM format
hexen_map01             freedoom2  1     level      wrong   NOTEX001+ -
hexen_map01_clean       freedoom2  1     level      runs    MAP01     -
udmf_map01              freedoom2  1     level      level   NOTEX002  udmf:MAP01
udmf_map01              freedoom2  2     level      wrong   NOTEX002  udmf:MAP01
'

fail() { printf 'engine_test: %s\n' "$*" >&2; exit 1; }

skip() {
  [ -z "${KARVEL_REQUIRE_REAL_WADS:-}" ] || fail "$1"
  echo "engine test skipped: $1"
  exit 0
}

engine_path() {
  local name=$1
  if command -v "$name" >/dev/null; then command -v "$name"
  elif [ -x "/usr/games/$name" ]; then echo "/usr/games/$name"
  else return 1
  fi
}

for wad in freedoom1.wad freedoom2.wad freedm.wad; do
  [ -f "$doom/$wad" ] || skip "$doom/$wad is missing (Debian: freedoom, freedm)"
done
chocolate=$(engine_path chocolate-doom) || skip "chocolate-doom is missing (Debian: chocolate-doom)"
dsda=$(engine_path dsda-doom) || skip "dsda-doom is missing (Debian: dsda-doom)"

rm -rf "$work"
mkdir -p "$work/runs" "$work/home"
"$make_fixtures" "$doom" "$work/wads"

# The rows as lines of fields, the clean IWADs on every level if asked.
grep -v -e '^#' -e '^$' <<<"$rows" >"$work/rows"
if [ -n "${ENGINE_TEST_ALL_LEVELS:-}" ]; then
  {
    grep -v '^- ' "$work/rows"
    for m in $(seq 32); do
      printf -- '- freedoom2 %s runs runs - -\n- freedm %s runs runs - -\n' "$m" "$m"
    done
    for e in 1 2 3 4; do
      for m in $(seq 9); do printf -- '- freedoom1 %s,%s runs runs - -\n' "$e" "$m"; done
    done
  } >"$work/rows.all"
  mv "$work/rows.all" "$work/rows"
fi

# One engine run: ID ENGINE IWAD CASE WARP. Writes ID.ENGINE.out and .err
# (standard output and error) and .rc (the status). A run still going after
# the time given is ended and counts as running.
run_engine() {
  local id=$1 engine=$2 iwad=$3 case=$4 warp=$5
  local home="$work/home/$id.$engine" out="$work/runs/$id.$engine"
  local args=(-iwad "$doom/$iwad.wad" -skill 3 -nosound -nomusic)
  [ "$case" = - ] || args+=(-file "$work/wads/$case.wad")
  local program
  case $engine in
    chocolate) program=$chocolate; args+=(-nograbmouse) ;;
    dsda) program=$dsda; args+=(-no_message_box -noautoload -verbose) ;;
  esac
  IFS=, read -r -a warp_args <<<"$warp"
  mkdir -p "$home"
  local status=0
  # Lines unbuffered, so that a killed engine's words are all there; the
  # shell's own note of the kill left out.
  { HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config \
      SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
      timeout -s KILL "$seconds" stdbuf -oL -eL "$program" "${args[@]}" -warp "${warp_args[@]}" \
      >"$out.out" 2>"$out.err" || status=$?; } 2>/dev/null
  echo "$status" >"$out.rc"
  rm -rf "$home"
}

# One karvel-check run: ID ENGINE IWAD CASE, as -engine vanilla for
# chocolate and -engine boom for dsda.
run_check() {
  local id=$1 engine=$2 iwad=$3 case=$4
  local out="$work/runs/$id.$engine.check" kind=vanilla
  [ "$engine" = chocolate ] || kind=boom
  local args=(-engine "$kind" -w "$doom/$iwad.wad")
  [ "$case" = - ] || args+=(-pw "$work/wads/$case.wad")
  local status=0
  "$check" "${args[@]}" >"$out.out" 2>"$out.err" || status=$?
  echo "$status" >"$out.rc"
}

export -f run_engine run_check
export work doom seconds chocolate dsda check

{
  id=0
  while read -r case iwad warp _ _ _ _; do
    id=$((id + 1))
    for engine in chocolate dsda; do
      echo "run_engine $id $engine $iwad $case $warp"
      [ -n "${ENGINE_TEST_ENGINES_ONLY:-}" ] || echo "run_check $id $engine $iwad $case"
    done
  done <"$work/rows"
} | xargs -P "$jobs" -L 1 bash -c '"$@"' _

# What the run shows, as one of the table's words. Both engines print
# "ST_Init: Init status bar." as the last step before the level starts; dsda
# (with -verbose) prints "P_GetNodesVersion" as the level loads. A warning on
# standard output after ST_Init that names the key is a wall or floor drawn
# wrong (dsda's warnings at start, as of a switch, go to standard error).
outcome() {
  local out=$1 key=$2 engine=$3 rc
  rc=$(cat "$out.rc")
  local started=""
  grep -aq 'ST_Init: Init status bar' "$out.out" "$out.err" && started=1
  if [ "$rc" = 137 ]; then
    # Still running: it must have reached the level.
    if [ -z "$started" ] || { [ "$engine" = dsda ] && ! grep -aq '^P_GetNodesVersion' "$out.out"; }; then
      echo "slow"
    elif [ "$key" != - ] &&
      sed -n '/ST_Init: Init status bar/,$p' "$out.out" | grep -aqwF -- "$key"; then
      echo "wrong"
    else
      echo "runs"
    fi
  elif [ -n "$started" ]; then
    echo "level"
  else
    echo "start"
  fi
}

# The engine's words on it: the last line that names the key (of standard
# output for a level drawn wrong, else of standard error first), or else, if
# it stopped, the last line of standard error that is not blank or the exit's
# bookkeeping (dsda); bytes outside printable ASCII shown as '?'.
last_words() {
  local out=$1 key=$2 measured=$3 line="" streams=("$1.err" "$1.out")
  [ "$measured" != wrong ] || streams=("$1.out")
  local stream
  for stream in "${streams[@]}"; do
    [ "$key" = - ] || [ -n "$line" ] || line=$(grep -a -wF -- "$key" "$stream" | tail -n 1)
  done
  [ -n "$line" ] || [ "$measured" = runs ] || [ "$measured" = wrong ] ||
    line=$(grep -a -v -e '^Exit Sequence' -e '^[[:space:]]*$' "$out.err" | tail -n 1)
  printf '%s\n' "$line" | LC_ALL=C tr -c '[:print:]\n' '?'
}

# Whether karvel-check's findings name the key as KEY or KEY+ asks: prints
# what is wrong, after "; ", or nothing.
findings_name() {
  local out=$1 rule=$2 key=${2%+}
  if ! grep -qwF -- "$key" "$out"; then
    echo "; no finding names $key"
  elif [ "$rule" = "$key" ] && grep -qvwF -- "$key" "$out"; then
    echo "; a finding that does not name $key: $(grep -vwF -- "$key" "$out" | head -n 1)"
  fi
}

engine_failures=0 check_failures=0
report=()
id=0
while read -r case iwad warp expect_chocolate expect_dsda key_rule check_rule; do
  id=$((id + 1))
  key=${key_rule%+}
  for engine in chocolate dsda; do
    expected=$expect_chocolate
    [ "$engine" = chocolate ] || expected=$expect_dsda
    out="$work/runs/$id.$engine"
    measured=$(outcome "$out" "$key" "$engine")
    words=$(last_words "$out" "$key" "$measured")
    report+=("$(printf '%-22s %-9s -warp %-4s %-9s %-7s %s' "$case" "$iwad" "$warp" "$engine" "$measured" "$words")")
    seen=$expected
    [ "$seen" = unseen ] && seen=runs
    if [ "$measured" != "$seen" ]; then
      engine_failures=$((engine_failures + 1))
      printf 'engine_test: %s over %s, -warp %s: %s %s where the table says %s\n' \
        "$case" "$iwad" "$warp" "$engine" "$measured" "$expected" >&2
      { grep -av -e '^SetRatio' -e '^[[:space:]]*$' "$out.out" | tail -n 4; tail -n 4 "$out.err"; } |
        sed 's/^/    /' >&2
    fi
    [ -z "${ENGINE_TEST_ENGINES_ONLY:-}" ] || continue

    status=$(cat "$out.check.rc")
    problem=""
    if [ "$check_rule" != - ]; then
      level=${check_rule#udmf:}
      [ "$status" = 2 ] || problem="status $status, not 2"
      grep -qwF -- "$level" "$out.check.err" || problem+="${problem:+; }no line on standard error names $level"
      [ "$key" = - ] || problem+=$(findings_name "$out.check.out" "$key_rule")
    elif [ "$expected" = runs ]; then
      [ "$status" = 0 ] || problem="status $status, not 0"
      [ ! -s "$out.check.out" ] || problem+="${problem:+; }findings where $engine runs"
    else
      [ "$status" = 1 ] || problem="status $status, not 1"
      problem+=$(findings_name "$out.check.out" "$key_rule")
    fi
    problem=${problem#; }
    if [ -n "$problem" ]; then
      check_failures=$((check_failures + 1))
      kind=vanilla
      [ "$engine" = chocolate ] || kind=boom
      printf 'engine_test: %s over %s: karvel-check -engine %s: %s (%s %s)\n' \
        "$case" "$iwad" "$kind" "$problem" "$engine" "$expected" >&2
      { head -n 5 "$out.check.out"; head -n 5 "$out.check.err"; } | sed 's/^/    /' >&2
    fi
  done
done <"$work/rows"

printf '%s\n' "${report[@]}"
[ $((engine_failures + check_failures)) -eq 0 ] ||
  fail "against the table: $engine_failures of $((2 * id)) engine runs disagree," \
    "and $check_failures of the karvel-check runs beside them"
what="the engines"
[ -n "${ENGINE_TEST_ENGINES_ONLY:-}" ] || what="the engines and karvel-check"
echo "engine_test: $id cases, $what as the table states"
