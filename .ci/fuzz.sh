#!/bin/sh
# Builds the fuzz target (preset fuzz) and runs it for a bounded time: 60 s, or
# the seconds given as $1. Extra arguments go to libFuzzer (-fork=4, say).
# Exits non-zero when it finds a crash; the input that caused it is left in
# build/fuzz/artifacts, and the inputs that gained coverage in build/fuzz/corpus.
set -eu
cd "$(dirname "$0")/.."
exec </dev/null

seconds=${1:-60}
if [ $# -gt 0 ]; then shift; fi

cmake --preset fuzz
cmake --build --preset fuzz -j "$(nproc)"

build=build/fuzz
mkdir -p "$build/corpus" "$build/artifacts"
# A run of one input takes well under a millisecond: 10 s is a hang. No input
# of 4 KiB needs 128 MiB at once.
status=0
"$build/tests/fuzz/fuzz_karvel" -max_total_time="$seconds" -timeout=10 -malloc_limit_mb=128 \
  -artifact_prefix="$build/artifacts/" -print_final_stats=1 "$@" \
  "$build/corpus" "$build/tests/fuzz/seeds" || status=$?
if [ "$status" -ne 0 ]; then
  echo "fuzz.sh: the fuzz target failed (status $status); inputs in $build/artifacts:" >&2
  for f in "$build"/artifacts/*; do
    [ -f "$f" ] || continue
    echo "$f: $(od -An -v -tx1 "$f" | tr -d ' \n')" >&2
  done
  exit 1
fi
echo "fuzz.sh: no crash in $seconds s"
