#!/usr/bin/env bash
# Runs four real ports headless on patch WADs over the Freedoom IWADs, two of
# each family: Chocolate Doom and Crispy Doom (the original executables'
# rules, -engine vanilla), dsda-doom and Woof (Boom's, -engine boom). It
# checks (a) what each port does with each case, as the table below states
# it, and (b) that karvel-check agrees with each family: a finding where
# either port of the family does not simply run, none where both do.
#   engine_test.sh MAKE_ENGINE_FIXTURES KARVEL_CHECK WORK_DIR [KARVEL_PACK]
# With KARVEL_PACK, the packs that it writes of the table's last block are
# played too, each level on both ports of the family it was packed for.
# Environment: ENGINE_TEST_ENGINES_ONLY=1 checks (a) alone;
# ENGINE_TEST_ALL_LEVELS=1 runs the clean IWADs on every level, not the first;
# ENGINE_TEST_SECONDS (3) is how long a run must last to count as running;
# ENGINE_TEST_JOBS (24) the runs at once.
set -euo pipefail
exec </dev/null
make_fixtures=$1 check=$2 work=$3 pack=${4:-}
doom=/usr/share/games/doom
seconds=${ENGINE_TEST_SECONDS:-3}
jobs=${ENGINE_TEST_JOBS:-24}

# One row a run. case: the patch WAD that make_engine_fixtures writes as
# CASE.wad, or - for the IWAD alone; warp: the -warp arguments, words joined
# by commas, and any more arguments after them (-skill N in place of 3);
# chocolate, crispy, dsda and woof: what that port does:
#   start   stops before the level (while it builds textures, switches,
#           animations), or crashes there
#   level   stops when the level starts or loads, or crashes in it
#   wrong   runs on, and a line of its log names the key ("not found",
#           "bad texture", "Missing patch", "bad cycle"): what it draws
#           wrong, or a fault that it logs and passes over
#   unseen  runs on, and the run does not show what it draws wrong (from the
#           wrong lump, or an animation through the wrong flats)
#   runs    runs on
# key: the name that karvel-check's findings hold where a port of the
# family does not simply run: karvel-check then ends with status 1, and each
# line it prints names the key (KEY+: one line at least; other findings may
# come too); where both ports of the family run, status 0 and nothing.
# check: - for that; udmf:LEVEL for status 2, LEVEL named on standard
# error, the findings as the key says; or error for status 2 and an error
# frame on standard error (a lump that a port reads past its end, or stops
# on), under both rules, or error:FAMILY under that one alone.
rows='
# case                  iwad       warp  chocolate crispy  dsda    woof    key       check
-                       freedoom1  1,1   runs      runs    runs    runs    -         -
-                       freedoom2  1     runs      runs    runs    runs    -         -
-                       freedm     1     runs      runs    runs    runs    -         -
# a patch with no lump: every texture is built at start, used or not
missing_patch           freedoom2  1     start     wrong   start   wrong   MYTEX001  -
missing_patch_used      freedoom2  1     start     level   start   wrong   MYTEX001  -
new_patch               freedoom2  1     runs      runs    runs    runs    -         -
# PNAMES of one name: ASHWALL2 is the first texture with a patch past it
pnames_one              freedoom2  1     start     runs    level   wrong   ASHWALL2+ -
# skies: SKY3 is looked up for every DOOM II map
no_sky3                 freedoom2  1     level     runs    level   wrong   SKY3      -
no_sky1                 freedoom2  1     level     runs    level   wrong   SKY1      -
no_sky2                 freedoom2  12    level     runs    level   wrong   SKY2      -
no_sky4_doom1           freedoom1  4,1   level     runs    level   wrong   SKY4      -
# switches: vanilla looks both textures up at start, boom skips the pair;
# freedoom1 has SW1BLUE on the walls of E1M5
no_sw2brcom             freedoom2  1     start     runs    runs    runs    SW2BRCOM  -
no_sw1blue_doom1        freedoom1  1,5   start     runs    wrong   wrong   SW1BLUE   -
# animations: the last frame must exist and come after the first
no_blodgr4              freedoom2  1     start     runs    start   start   BLODGR4   -
blodgr4_first           freedoom2  1     start     wrong   start   start   BLODGR4   -
# crispy numbers the textures of the patch WAD first: BLODGR1, which only
# the TEXTURE1 of freedoom2 has, comes after BLODGR4
no_blodgr1              freedoom2  1     runs      wrong   runs    runs    BLODGR1   -
nukage1_ff              freedoom2  1     start     wrong   start   start   NUKAGE1   -
# boom reads ANIMATED and SWITCHES (dsda-doom.wad has both, the built-in
# lists); a flat that is not found is the -N0_TEX- of dsda-doom.wad, past
# every flat of the IWAD, so that FLOOR4_8 cycles through all of them
animated_no_last        freedoom2  1     runs      wrong   start   start   NOANIM04  -
animated_bad_cycle      freedoom2  1     runs      wrong   start   start   ASHWALL2  -
animated_flat_no_last   freedoom2  1     runs      wrong   wrong   start   NOFLAT04  -
# a type byte of 3 is a texture cycle as 1 is (one frame: under "# the families")
animated_type3_no_last  freedoom2  1     runs      wrong     start   start   NOANIM04  -
switches_no_textures    freedoom2  1     runs      runs    runs    runs    -         -
# flats: vanilla sees one range, the last F_START to the last F_END; AQF001
# is the floor of sector 0 of MAP01
own_f_start             freedoom2  1     level     runs    runs    runs    AQF001+   -
own_f_start_flat        freedoom2  1     level     runs    runs    runs    AQF001+   -
own_ff_start_flat       freedoom2  1     runs      runs    runs    runs    -         -
own_ff_start_flat_used  freedoom2  1     unseen    runs    runs    runs    MYFLAT01  -
nukage_all_ff           freedoom2  11    unseen    runs    runs    runs    NUKAGE1+  -
# names that a level uses
unknown_flat            freedoom2  1     level     wrong   wrong   wrong   NOFLAT    -
unknown_texture         freedoom2  1     level     wrong   wrong   wrong   NOTEX001  -
map33                   freedoom2  33    level     wrong   wrong   wrong   NOTEX033  -
# Hexen format: chocolate reads it as DOOM format
hexen_map01             freedoom2  1     level     wrong   wrong   level   NOTEX001+ -
udmf_map01              freedoom2  1     level     level   level   level   NOTEX002  udmf:MAP01
udmf_map01              freedoom2  2     level     wrong   wrong   wrong   NOTEX002  udmf:MAP01
# the families: a Hexen-format level; the specials of Boom 242 (colormaps:
# WATERMAP, which dsda-doom and woof carry, COLORMAP, the entries from
# C_START to C_END of any file) and 260 (translucency maps: TRANMAP, a lump
# of 65536 bytes) on a front sidedef; ranges left open; an animation through
# the flats of two files, which woof crashes on when it draws one; ANIMATED
# and SWITCHES as crispy reads them
hexen_map01_clean       freedoom2  1     level     runs    runs    level   MAP01     -
watermap_242            freedoom2  1     level     wrong   runs    runs    WATERMAP  -
watermap_242_back       freedoom2  1     level     wrong   wrong   wrong   WATERMAP  -
watermap_242_shared     freedoom2  1     level     wrong   runs    runs    WATERMAP  -
colormaps_242           freedoom2  1     level     wrong   runs    runs    COLORMAP+ -
tranmap_260             freedoom2  1     level     wrong   runs    runs    TRANMAP+  -
not_tranmap_260         freedoom2  1     level     wrong   level   wrong   MYTRAN    -
colormap_open           freedoom2  1     runs      runs    start   start   C_START   -
ff_start_open           freedoom2  1     runs      runs    start   start   FF_START  -
f_start_open            freedoom2  1     level     runs    start   start   F_START   -
ff_start_f_end          freedoom2  1     runs      runs    runs    runs    -         -
fwater4_ff              freedoom2  1     unseen    runs    runs    level   FWATER4+  -
nukage3_ff              freedoom2  1     unseen    runs    runs    level   NUKAGE3+  -
animated_no_first       freedoom2  1     runs      runs    runs    runs    NOANIM01  -
animated_one_frame      freedoom2  1     runs      runs    start   runs    ASHWALL3  -
switches_empty          freedoom2  1     runs      start   runs    start   -         error
texture1_damaged_before freedoom2  1     runs      start   runs    runs    -         error:vanilla
# packs: the flats of a pack under other lumps, in the one flat range
flats_after_lumps       freedoom2  1     runs      runs    runs    runs    -         -
# the level that loads: the ten lumps after the marker by their places,
# whatever their names; chocolate reads on past the end of the directory
# for a lump missing at the end, the others build BLOCKMAP and need no REJECT
lumps_out_of_order      freedoom2  1     level     level   level   level   SIDEDEFS+ -
no_things_lump          freedoom2  1     level     level   level   level   THINGS+   -
no_reject_at_end        freedoom2  1     level     runs    runs    runs    REJECT+   -
no_blockmap_at_end      freedoom2  1     level     runs    runs    runs    BLOCKMAP  -
no_blockmap_map02       freedoom2  1     runs      runs    runs    runs    -         -
lower_case_lumps        freedoom2  1     runs      runs    runs    runs    -         -
renamed_sidedefs        freedoom2  1     runs      runs    runs    runs    -         -
odd_size_extra_lump     freedoom2  1     runs      runs    runs    runs    -         -
empty_segs              freedoom2  1     level     level   level   level   SEGS      -
empty_nodes             freedoom2  1     runs      level   level   runs    NODES     -
# the player 1 start, on any skill; a thing the game does not know, where a
# skill or a netgame spawns it (-solo-net: a netgame of one player)
no_player1              freedoom2  1     level     level   level   level   MAP01     -
no_things               freedoom2  1     level     level   level   level   MAP01     -
player1_no_skill        freedoom2  1     runs      runs    runs    runs    -         -
unknown_thing           freedoom2  1     level     wrong   wrong   runs    9999      -
unknown_thing_no_skill  freedoom2  1     runs      runs    runs    runs    -         -
unknown_thing_netgame   freedoom2  1,-solo-net level wrong wrong  runs    9999      -
unknown_thing_easy      freedoom2  1,-skill,1 level  wrong   wrong   runs    9999      -
pusher_thing            freedoom2  1     level     runs    runs    runs    5001      -
# segs, subsectors and nodes that name what the level does not have
seg_no_linedef          freedoom2  1     runs      level   level   level   65535     -
seg_back_one_sided      freedoom2  1     level     level   level   level   MAP01     -
subsector_past_segs     freedoom2  1     level     level   level   level   30000     -
subsector_no_segs       freedoom2  1     runs      runs    level   runs    MAP01     -
node_past_nodes         freedoom2  1     runs      level   level   level   MAP01     -
node_past_subsectors    freedoom2  1     level     runs    runs    runs    MAP01     -
# patches too short to be pictures, used or not (BODIES is the first
# PNAMES name of freedoom2); texture columns that no patch covers
patch_empty_used        freedoom2  1     runs      level   runs    start   MYPATCH1  -
iwad_patch_empty        freedoom2  1     runs      start   runs    start   BODIES    -
patch_short_header      freedoom2  1     runs      start   runs    wrong   MYPATCH1  -
texture2_no_patch       freedoom2  1     wrong     wrong   runs    runs    MYTEX002  -
texture2_half_bare      freedoom2  1     wrong     wrong   runs    runs    MYTEX002  -
# a sidedef that no linedef uses: its textures are looked up, its sector
# never (dsda-doom repairs it with a word); a PNAMES count past its lump
sidedef_no_sector       freedoom2  1     level     level   wrong   level   5000      -
orphan_no_sector        freedoom2  1     runs      runs    runs    runs    -         -
orphan_unknown_tex      freedoom2  1     level     wrong   wrong   wrong   NOTEXORP  -
pnames_past_lump        freedoom2  1     runs      runs    runs    runs    -         -
'

# packs
# One row a pack that karvel-pack writes of a fixture patch WAD over an IWAD
# under a family's rules (levels: the -warp of each of its levels, one word
# a level): both ports of the family must play every level of it, and
# karvel-check under the family's rules must find nothing in it over the IWAD
# alone, nor anything unused.
packs='
# case                  iwad       family   levels
pack_source             freedoom2  vanilla  1 2
pack_source             freedoom2  boom     1 2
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
crispy=$(engine_path crispy-doom) || skip "crispy-doom is missing (Debian: crispy-doom)"
dsda=$(engine_path dsda-doom) || skip "dsda-doom is missing (Debian: dsda-doom)"
woof=$(engine_path woof) || skip "woof is missing (Debian: woof-doom)"
ports=(chocolate crispy dsda woof)

rm -rf "$work"
mkdir -p "$work/runs" "$work/home"
"$make_fixtures" "$doom" "$work/wads"

# packs: written before the ports run, beside the fixtures, as CASE.FAMILY.wad.
pack_rows=()
if [ -n "$pack" ]; then
  while read -r case iwad family levels; do
    name=$case.$family
    "$pack" -engine "$family" -w "$doom/$iwad.wad" -pw "$work/wads/$case.wad" -o "$work/wads/$name.wad" \
      2>"$work/runs/pack.$name.err" || fail "karvel-pack of $name: $(cat "$work/runs/pack.$name.err")"
    pack_rows+=("$name $iwad $family $levels")
  done < <(grep -v -e '^#' -e '^$' <<<"$packs")
fi

# The rows as lines of fields, the clean IWADs on every level if asked.
grep -v -e '^#' -e '^$' <<<"$rows" >"$work/rows"
if [ -n "${ENGINE_TEST_ALL_LEVELS:-}" ]; then
  {
    grep -v '^- ' "$work/rows"
    all_run='runs runs runs runs - -'
    for m in $(seq 32); do
      printf -- '- freedoom2 %s %s\n- freedm %s %s\n' "$m" "$all_run" "$m" "$all_run"
    done
    for e in 1 2 3 4; do
      for m in $(seq 9); do printf -- '- freedoom1 %s,%s %s\n' "$e" "$m" "$all_run"; done
    done
  } >"$work/rows.all"
  mv "$work/rows.all" "$work/rows"
fi

# One port's run: ID PORT IWAD CASE WARP. Writes ID.PORT.out and .err
# (standard output and error) and .rc (the status). A run still going after
# the time given is ended and counts as running.
run_engine() {
  local id=$1 port=$2 iwad=$3 case=$4 warp=$5
  local home="$work/home/$id.$port" out="$work/runs/$id.$port"
  local args=(-iwad "$doom/$iwad.wad" -nosound -nomusic)
  # A row's own -skill, among its warp arguments, in place of 3.
  [[ ",$warp," == *,-skill,* ]] || args+=(-skill 3)
  [ "$case" = - ] || args+=(-file "$work/wads/$case.wad")
  local program
  case $port in
    chocolate) program=$chocolate; args+=(-nograbmouse) ;;
    crispy) program=$crispy; args+=(-nogui -nograbmouse) ;;
    dsda) program=$dsda; args+=(-no_message_box -noautoload -verbose) ;;
    woof) program=$woof; args+=(-nogui) ;;
  esac
  IFS=, read -r -a warp_args <<<"$warp"
  mkdir -p "$home"
  local status=0
  # Lines unbuffered, so that a killed port's words are all there; the
  # shell's own note of the kill left out.
  { HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config \
      SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
      timeout -s KILL "$seconds" stdbuf -oL -eL "$program" "${args[@]}" -warp "${warp_args[@]}" \
      >"$out.out" 2>"$out.err" || status=$?; } 2>/dev/null
  echo "$status" >"$out.rc"
  rm -rf "$home"
}

# One karvel-check run: ID FAMILY IWAD CASE [ARGUMENT...], FAMILY vanilla or boom.
run_check() {
  local id=$1 family=$2 iwad=$3 case=$4
  shift 4
  local out="$work/runs/$id.$family.check"
  local args=(-engine "$family" -w "$doom/$iwad.wad")
  [ "$case" = - ] || args+=(-pw "$work/wads/$case.wad")
  local status=0
  "$check" "${args[@]}" "$@" >"$out.out" 2>"$out.err" || status=$?
  echo "$status" >"$out.rc"
}

export -f run_engine run_check
export work doom seconds chocolate crispy dsda woof check

{
  id=0
  while read -r case iwad warp _; do
    id=$((id + 1))
    for port in "${ports[@]}"; do echo "run_engine $id $port $iwad $case $warp"; done
    if [ -z "${ENGINE_TEST_ENGINES_ONLY:-}" ]; then
      for family in vanilla boom; do echo "run_check $id $family $iwad $case"; done
    fi
  done <"$work/rows"
  # packs
  for row in "${pack_rows[@]}"; do
    read -r name iwad family levels <<<"$row"
    members="dsda woof"
    [ "$family" = boom ] || members="chocolate crispy"
    for level in $levels; do
      for port in $members; do echo "run_engine pack.$name.$level $port $iwad $name $level"; done
    done
    if [ -z "${ENGINE_TEST_ENGINES_ONLY:-}" ]; then
      echo "run_check pack.$name $family $iwad $name"
      echo "run_check pack.$name.unused $family $iwad $name +unused"
    fi
  done
} | xargs -P "$jobs" -L 1 bash -c '"$@"' _

# The lines of a port's log that name the key, but for the ports' own
# bookkeeping (the files they add, the level they set up) and the switch
# pairs that a port skips with a word and draws nothing wrong for. A name is
# cut at 8 bytes: the ports print an 8-byte name with the bytes after it.
key_lines() {
  local out=$1 key=$2
  cat "$out.out" "$out.err" |
    LC_ALL=C awk -v key="$key" '{
      n = split($0, words, /[^A-Za-z0-9_]+/)
      for (i = 1; i <= n; i++) if (substr(words[i], 1, 8) == key) { print; next }
    }' |
    grep -av -e '^ *adding ' -e '^P_SetupLevel: ' -e 'P_InitSwitchList: unknown texture' \
      -e 'P_InitSwitchList: could not add'
}

# What the run shows, as one of the table's words. Every port prints
# "ST_Init: Init status bar." as the last step before the level starts;
# dsda (with -verbose) prints "P_GetNodesVersion" as the level loads, crispy
# and woof "P_SetupLevel:". A line of the log that names the key, in a run
# that goes on, is what the port draws wrong or passes over.
outcome() {
  local out=$1 key=$2 port=$3 rc
  rc=$(cat "$out.rc")
  local started=""
  grep -aq 'ST_Init: Init status bar' "$out.out" "$out.err" && started=1
  if [ "$rc" = 137 ]; then
    # Still running: it must have reached the level.
    local loaded=1
    case $port in
      dsda) grep -aq '^P_GetNodesVersion' "$out.out" || loaded="" ;;
      # woof's warnings can end without a line end, before the level's line.
      crispy | woof) grep -aq 'P_SetupLevel: ' "$out.out" "$out.err" || loaded="" ;;
    esac
    if [ -z "$started" ] || [ -z "$loaded" ]; then
      echo "slow"
    elif [ "$key" != - ] && [ -n "$(key_lines "$out" "$key")" ]; then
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

# The port's words on it: the last line that names the key, or else, if it
# stopped, the last line of standard error that is not blank or the exit's
# bookkeeping (dsda), or of standard output; bytes outside printable ASCII
# shown as '?'.
last_words() {
  local out=$1 key=$2 measured=$3 line=""
  [ "$key" = - ] || line=$(key_lines "$out" "$key" | tail -n 1)
  if [ -z "$line" ] && [ "$measured" != runs ] && [ "$measured" != wrong ]; then
    line=$(grep -a -v -e '^Exit Sequence' -e '^[[:space:]]*$' "$out.err" | tail -n 1)
    [ -n "$line" ] || line=$(grep -a -v -e '^[[:space:]]*$' "$out.out" | tail -n 1)
  fi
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

engine_failures=0 check_failures=0 unstated=0
report=()
id=0
while read -r case iwad warp expect_chocolate expect_crispy expect_dsda expect_woof key_rule check_rule; do
  id=$((id + 1))
  key=${key_rule%+}
  declare -A expected=([chocolate]=$expect_chocolate [crispy]=$expect_crispy
    [dsda]=$expect_dsda [woof]=$expect_woof)
  for port in "${ports[@]}"; do
    out="$work/runs/$id.$port"
    measured=$(outcome "$out" "$key" "$port")
    words=$(last_words "$out" "$key" "$measured")
    report+=("$(printf '%-23s %-9s -warp %-4s %-9s %-7s %s' "$case" "$iwad" "$warp" "$port" "$measured" "$words")")
    seen=${expected[$port]}
    [ "$seen" = unseen ] && seen=runs
    if [ "$seen" = "?" ]; then
      unstated=$((unstated + 1))
      printf 'engine_test: %s over %s, -warp %s: %s %s, which the table does not state\n' \
        "$case" "$iwad" "$warp" "$port" "$measured" >&2
    elif [ "$measured" != "$seen" ]; then
      engine_failures=$((engine_failures + 1))
      printf 'engine_test: %s over %s, -warp %s: %s %s where the table says %s\n' \
        "$case" "$iwad" "$warp" "$port" "$measured" "${expected[$port]}" >&2
      { grep -av -e '^SetRatio' -e '^[[:space:]]*$' "$out.out" | tail -n 4; tail -n 4 "$out.err"; } |
        sed 's/^/    /' >&2
    fi
  done
  [ -z "${ENGINE_TEST_ENGINES_ONLY:-}" ] || continue

  for family in vanilla boom; do
    if [ "$family" = vanilla ]; then members=(chocolate crispy); else members=(dsda woof); fi
    # The family's rule is its strictest port's: clean only where both run.
    clean=1 stated=1
    for port in "${members[@]}"; do
      [ "${expected[$port]}" = runs ] || clean=""
      [ "${expected[$port]}" != "?" ] || stated=""
    done
    [ -n "$stated" ] || continue
    out="$work/runs/$id.$family.check"
    status=$(cat "$out.rc")
    problem=""
    rule=$check_rule
    [ "$rule" != "error:$family" ] || rule=error
    [ "${rule#error:}" = "$rule" ] || rule=-
    if [ "$rule" = error ]; then
      [ "$status" = 2 ] || problem="status $status, not 2"
      grep -q 'Program Error: \*\*\*' "$out.err" || problem+="${problem:+; }no error frame on standard error"
    elif [ "$rule" != - ]; then
      level=${rule#udmf:}
      [ "$status" = 2 ] || problem="status $status, not 2"
      grep -qwF -- "$level" "$out.err" || problem+="${problem:+; }no line on standard error names $level"
      [ "$key" = - ] || problem+=$(findings_name "$out.out" "$key_rule")
    elif [ -n "$clean" ]; then
      [ "$status" = 0 ] || problem="status $status, not 0"
      [ ! -s "$out.out" ] || problem+="${problem:+; }findings where ${members[*]} run"
    else
      [ "$status" = 1 ] || problem="status $status, not 1"
      problem+=$(findings_name "$out.out" "$key_rule")
    fi
    problem=${problem#; }
    if [ -n "$problem" ]; then
      check_failures=$((check_failures + 1))
      printf 'engine_test: %s over %s: karvel-check -engine %s: %s (%s: %s, %s: %s)\n' \
        "$case" "$iwad" "$family" "$problem" "${members[0]}" "${expected[${members[0]}]}" \
        "${members[1]}" "${expected[${members[1]}]}" >&2
      { head -n 5 "$out.out"; head -n 5 "$out.err"; } | sed 's/^/    /' >&2
    fi
  done
done <"$work/rows"

# packs
pack_failures=0
for row in "${pack_rows[@]}"; do
  read -r name iwad family levels <<<"$row"
  members="dsda woof"
  [ "$family" = boom ] || members="chocolate crispy"
  for level in $levels; do
    for port in $members; do
      out="$work/runs/pack.$name.$level.$port"
      measured=$(outcome "$out" - "$port")
      report+=("$(printf '%-23s %-9s -warp %-4s %-9s %-7s %s' "$name" "$iwad" "$level" "$port" "$measured" \
        "$(last_words "$out" - "$measured")")")
      if [ "$measured" != runs ]; then
        pack_failures=$((pack_failures + 1))
        printf 'engine_test: pack %s over %s, -warp %s: %s %s where it must run\n' \
          "$name" "$iwad" "$level" "$port" "$measured" >&2
        { grep -av -e '^SetRatio' -e '^[[:space:]]*$' "$out.out" | tail -n 4; tail -n 4 "$out.err"; } |
          sed 's/^/    /' >&2
      fi
    done
  done
  [ -z "${ENGINE_TEST_ENGINES_ONLY:-}" ] || continue
  for out in "$work/runs/pack.$name.$family.check" "$work/runs/pack.$name.unused.$family.check"; do
    if [ "$(cat "$out.rc")" != 0 ] || [ -s "$out.out" ]; then
      pack_failures=$((pack_failures + 1))
      printf 'engine_test: pack %s over %s: karvel-check -engine %s%s: status %s\n' "$name" "$iwad" \
        "$family" "$([ "${out%.unused.*}" = "$out" ] || echo ' +unused')" "$(cat "$out.rc")" >&2
      head -n 5 "$out.out" | sed 's/^/    /' >&2
    fi
  done
done

printf '%s\n' "${report[@]}"
[ "$pack_failures" -eq 0 ] || fail "packs: $pack_failures of the runs on karvel-pack's packs disagree"
[ $((engine_failures + check_failures + unstated)) -eq 0 ] ||
  fail "against the table: $engine_failures of $((4 * id)) port runs disagree," \
    "$unstated are not stated, and $check_failures of the karvel-check runs beside them disagree"
what="the ports"
[ -n "${ENGINE_TEST_ENGINES_ONLY:-}" ] || what="the ports and karvel-check"
echo "engine_test: $id cases, $what as the table states"
