#!/usr/bin/env bash
# How the programs link, as a user's configure chooses it: a plain build on
# this system links them with -static; a build with the sanitizers in its own
# flags, which cannot link so, links as the toolchain links, says why, and
# runs the sample as the static build does, byte for byte; an explicit
# KARVEL_STATIC_LINK=ON that cannot link stops the configure with the reason.
#   link_test.sh SOURCE_DIR WORK_DIR
set -euo pipefail
exec </dev/null
source=$1 work=$2

fail() { printf 'link_test: %s\n' "$*" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work"
sanitizers=(-DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS=-fsanitize=address,undefined"
            "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined")

# configure NAME EXPECTED_LINE ARGS...: the configure output must hold the line.
configure() {
  local name=$1 expected=$2
  shift 2
  cmake -S "$source" -B "$work/$name" -DKARVEL_BUILD_TESTS=OFF "$@" >"$work/$name.log" 2>&1 ||
    { cat "$work/$name.log" >&2; fail "$name: configure failed"; }
  grep -qxF -- "$expected" "$work/$name.log" ||
    { cat "$work/$name.log" >&2; fail "$name: no line \"$expected\""; }
}
build() {
  cmake --build "$work/$1" -j8 --target karvel karvel-check karvel-pack sample_wad >"$work/$1-build.log" 2>&1 ||
    { cat "$work/$1-build.log" >&2; fail "$1: build failed"; }
}

configure plain "-- karvel: linking with -static (it links with the flags in force)" \
  -DCMAKE_BUILD_TYPE=Release
configure sanitizers "-- karvel: linking as the toolchain links: -static does not link with the flags in force (c++: error: cannot specify -static with -fsanitize=address)" \
  "${sanitizers[@]}"
configure off "-- karvel: linking as the toolchain links (KARVEL_STATIC_LINK is OFF)" \
  -DCMAKE_BUILD_TYPE=Release -DKARVEL_STATIC_LINK=OFF
if cmake -S "$source" -B "$work/on" -DKARVEL_BUILD_TESTS=OFF -DKARVEL_STATIC_LINK=ON \
     "${sanitizers[@]}" >"$work/on.log" 2>&1; then
  fail "KARVEL_STATIC_LINK=ON with the sanitizers configured"
fi
tr -s ' \n' ' ' <"$work/on.log" | grep -qF "KARVEL_STATIC_LINK is ON, but -static does not link with the flags in force (c++: error: cannot specify -static with -fsanitize=address)." ||
  { cat "$work/on.log" >&2; fail "KARVEL_STATIC_LINK=ON: no reason given"; }

build plain
build sanitizers
for program in karvel karvel-check karvel-pack; do
  headers=$(readelf -lW "$work/plain/$program")
  dynamic=$(readelf -dW "$work/plain/$program")
  if grep -q 'INTERP' <<<"$headers" || grep -q '(NEEDED)' <<<"$dynamic"; then
    fail "plain $program is not static: $(grep -E 'INTERP|NEEDED' <<<"$headers$dynamic")"
  fi
  readelf -dW "$work/sanitizers/$program" | grep -q 'Shared library: \[libasan' ||
    fail "sanitizer $program does not load libasan"
done

# Both builds run the sample alike: karvel lists E1M1, karvel-check checks
# every level, karvel-pack packs the sample's levels as a patch WAD over it;
# standard output, standard error, status, list file and pack.
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1
for name in plain sanitizers; do
  (
    cd "$work/$name"
    status=0
    ./karvel -w sample.wad -e 1 -m 1 -o e1m1.txt >karvel.out 2>karvel.err || status=$?
    echo "$status" >karvel.status
    status=0
    ./karvel-check -w sample.wad +mt >check.out 2>check.err || status=$?
    echo "$status" >check.status
    { printf PWAD; tail -c +5 sample.wad; } >sample-patch.wad
    status=0
    ./karvel-pack -w sample.wad -pw sample-patch.wad -o pack.wad >pack.out 2>pack.err || status=$?
    echo "$status" >pack.status
  )
done
[ "$(cat "$work/plain/karvel.status")" = 0 ] || fail "karvel ended with status $(cat "$work/plain/karvel.status")"
grep -qxF '# End of file.' "$work/plain/e1m1.txt" || fail "plain karvel wrote no whole list"
[ "$(cat "$work/plain/pack.status")" = 0 ] || fail "karvel-pack ended with status $(cat "$work/plain/pack.status")"
for file in karvel.out karvel.err karvel.status e1m1.txt check.out check.err check.status \
            pack.out pack.err pack.status pack.wad; do
  cmp "$work/plain/$file" "$work/sanitizers/$file" ||
    fail "$file differs between the static and the sanitizer build"
done
echo "link_test: passed"
