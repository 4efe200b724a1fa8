#!/bin/sh
# Windows builds: karvel sets the console's output code page to UTF-8 while it
# runs and gives the user's back at every end. Wine makes a console only for a
# terminal, so console_probe runs in one of script(1)'s; a FIFO that a writer
# holds open without writing keeps one run of karvel reading for a while.
# Usage: console_code_page.sh WORKDIR PROBE KARVEL EMULATOR... (wine-run.sh PREFIX ARCH)
set -eu
work=$1 probe=$2 karvel=$3
shift 3
emulator=""
for word in "$@"; do emulator="$emulator \"$word\""; done

rm -rf "$work"
mkdir -p "$work"
cd "$work"
mkfifo slow.wad
# The writer waits in its open until karvel opens the FIFO, then holds it 6 s.
timeout 60 sh -c 'sleep 6 > slow.wad' &
writer=$!
winpath() { printf 'Z:%s' "$1" | tr / '\\'; }
status=0
script -qec "$emulator \"$probe\" \"$(winpath "$karvel")\" \"$(winpath "$PWD/slow.wad")\" report.txt" \
  /dev/null </dev/null >console.log 2>&1 || status=$?
kill "$writer" 2>/dev/null || true
wait "$writer" 2>/dev/null || true

expected='complete run: status 0, after 850
help: status 0, after 850
error: status 1, after 850
while reading: status 1, during 65001, after 850'
report=$(tr -d '\r' < report.txt 2>/dev/null || true)
if [ "$status" -ne 0 ] || [ "$report" != "$expected" ]; then
  printf 'console_code_page.sh: probe status %s; report:\n%s\nexpected:\n%s\nconsole:\n' \
    "$status" "$report" "$expected" >&2
  cat console.log >&2
  exit 1
fi
echo "console code page: UTF-8 while karvel runs, the user's after every end"
