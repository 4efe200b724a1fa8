#!/bin/sh
# Configures, builds and tests both Windows builds (cross-compiled with MinGW-w64,
# tests under wine), makes their zips, and checks what each zip holds.
set -eu
cd "$(dirname "$0")/.."
exec </dev/null

for tool in x86_64-w64-mingw32-g++-posix i686-w64-mingw32-g++-posix wine wineserver flock; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "windows.sh: $tool not found (.ci/install sets up the cross compilers and wine)" >&2
    exit 1
  fi
done

for preset in win64 win32; do
  echo "=== $preset"
  start=$(date +%s)
  cmake --workflow --preset "$preset" --fresh
  build=build/$preset
  # The tests leave the prefix's wine server running for a few seconds; let it end
  # here rather than behind our back.
  WINEPREFIX=$PWD/$build/wineprefix wineserver --wait || true

  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
  name=karvel-$version-$preset
  zip=$build/$name.zip
  listing=$(cmake -E tar tf "$zip" | LC_ALL=C sort)
  expected=$(printf '%s\n' "$name/LICENSE" "$name/README.md" "$name/karvel-check.exe" "$name/karvel-pack.exe" \
    "$name/karvel.exe")
  if [ "$listing" != "$expected" ]; then
    printf 'windows.sh: %s holds\n%s\nexpected\n%s\n' "$zip" "$listing" "$expected" >&2
    exit 1
  fi

  # The zipped programs are stripped, so they are not the ones the tests ran:
  # start each once.
  unpacked=$build/unpacked
  rm -rf "$unpacked"
  mkdir -p "$unpacked"
  (cd "$unpacked" && cmake -E tar xf "../$name.zip")
  for program in karvel:KARVEL karvel-check:KARVEL-CHECK karvel-pack:KARVEL-PACK; do
    exe=${program%%:*}.exe banner=${program#*:}
    if ! out=$(cmake/wine-run.sh "$PWD/$build/wineprefix" "$preset" "$unpacked/$name/$exe" -help); then
      echo "windows.sh: the packaged $name/$exe -help failed:" >&2
      printf '%s\n' "$out" >&2
      exit 1
    fi
    case $out in
      "$banner:"*Usage:*) ;;
      *) printf 'windows.sh: unexpected output of the packaged %s -help:\n%s\n' "$exe" "$out" >&2
         exit 1 ;;
    esac
  done
  WINEPREFIX=$PWD/$build/wineprefix wineserver --wait || true
  rm -rf "$unpacked"
  echo "=== $preset: $zip ($(($(date +%s) - start)) s)"
done
