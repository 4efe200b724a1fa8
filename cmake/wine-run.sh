#!/bin/sh
# Runs a Windows program under wine, headless and quiet, in the given prefix,
# which is created on first use.  Usage: wine-run.sh PREFIX win64|win32 PROGRAM [ARG...]
set -eu

if [ $# -lt 3 ]; then
  echo "usage: $0 PREFIX win64|win32 PROGRAM [ARG...]" >&2
  exit 2
fi
prefix=$1
arch=$2
shift 2
case $prefix in
  /*) ;;
  *) prefix=$PWD/$prefix ;;
esac

export WINEPREFIX="$prefix"
export WINEARCH="$arch"
export WINEDEBUG=-all
unset DISPLAY WAYLAND_DISPLAY

# Creating a prefix takes seconds (measured 3.4 s for win32, 7.3 s for win64) and
# CTest starts many programs at once, so one of them builds it under a lock while
# the others wait.  The mark is written last, so a half-made prefix is never used;
# wineboot completes one whose creation was cut short.
if [ ! -f "$prefix/.karvel-ready" ]; then
  mkdir -p "$(dirname "$prefix")"
  (
    flock 9
    if [ ! -f "$prefix/.karvel-ready" ]; then
      # No Mono or Gecko (their installers would ask on a display we do not have),
      # and no menu entries or file associations written into $HOME.
      if ! WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" wineboot --init </dev/null >"$prefix.log" 2>&1; then
        echo "$0: wineboot failed for $prefix:" >&2
        cat "$prefix.log" >&2
        exit 1
      fi
      # The server writes the registry when it exits; wait for that.
      wineserver --wait
      touch "$prefix/.karvel-ready"
    fi
  ) 9>"$prefix.lock"
fi

exec wine "$@"
