#!/bin/sh
# Windows builds: what karvel prints shows as itself in a console, names
# outside ASCII included. Wine makes a console only for a terminal, so karvel
# runs in one of script(1)'s; the terminal's escape sequences and carriage
# returns are taken out of the transcript before it is read.
# Usage: console_text.sh WORKDIR KARVEL EMULATOR... (wine-run.sh PREFIX ARCH)
set -eu
work=$1 karvel=$2
shift 2
emulator=""
for word in "$@"; do emulator="$emulator \"$word\""; done

rm -rf "$work"
mkdir -p "$work"
cd "$work"
# A main WAD whose directory holds the marker E1M1 alone, and a patch WAD of
# one entry, EXTRA.
printf 'IWAD\001\000\000\000\014\000\000\000\000\000\000\000\000\000\000\000E1M1\000\000\000\000' > 'Карта.wad'
printf 'PWAD\001\000\000\000\014\000\000\000\000\000\000\000\000\000\000\000EXTRA\000\000\000' > '追加 データ.wad'
winpath() { printf 'Z:%s' "$1" | tr / '\\'; }
run() {  # TRANSCRIPT ARGUMENTS... (each already quoted for sh)
  out=$1
  shift
  script -qec "$emulator \"$(winpath "$karvel")\" $*" /dev/null </dev/null >"$out.raw" 2>&1 || true
  perl -pe 's/\e\[(\d*)C/" " x ($1 || 1)/ge; s/\e\[[0-9;?]*[A-Za-z]//g; tr/\r//d' "$out.raw" > "$out"
}
run listing.txt "-w 'Карта.wad' -pw '追加 データ.wad' -n 'Зал 日本 — ½ 🎮' -e 1 -m 1 -o '日本 語.txt'"
run error.txt "-w 'Нет.wad' -e 1 -m 1 -o 'Список.txt'"

status=0
expect() {  # TRANSCRIPT LINE
  if ! grep -qxF -- "$2" "$1"; then
    printf 'console_text.sh: %s lacks the line\n%s\n' "$1" "$2" >&2
    status=1
  fi
}
expect listing.txt 'Main WAD file: Карта.wad.'
expect listing.txt 'Patch WAD file: 追加 データ.wad.'
expect listing.txt 'Textures output file: 日本 語.txt.'
expect listing.txt 'Loading patch WAD file: 追加 データ.wad...'
expect listing.txt '   [Adding new entry EXTRA]'
expect listing.txt 'Outputting Textures list of level E1M1 to "日本 語.txt".'
expect error.txt 'Loading main WAD file: Нет.wad...'
expect error.txt 'Program Error: *** error opening "Нет.wad" ***'
# Wine's console shows a character beyond the 16-bit range (the emoji, two
# UTF-16 units) as two replacement characters; a console of Windows shows it.
if ! grep -qxF 'User level name: Зал 日本 — ½ 🎮.' listing.txt &&
   ! grep -qxF 'User level name: Зал 日本 — ½ ��.' listing.txt; then
  echo 'console_text.sh: the level name is not shown as itself' >&2
  status=1
fi
if [ "$status" -ne 0 ]; then
  echo 'console_text.sh: the transcripts:' >&2
  cat listing.txt error.txt >&2
  exit 1
fi
echo "console text: names outside ASCII show as themselves"
