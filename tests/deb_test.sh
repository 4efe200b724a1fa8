#!/usr/bin/env bash
# Makes the Debian package of a build (cpack -G DEB) and checks it as a user
# meets it: its file name, control fields and files; unpacked with dpkg -x, the
# programs run as the build's own do (karvel lists a level, karvel-check checks
# one, karvel-pack packs one), man renders the pages,
# the copyright file holds LICENSE, changelog.gz is CHANGELOG.md. Under CI as
# root it is also installed with dpkg -i, run from /usr/bin and removed again.
#   deb_test.sh BUILD_DIR SOURCE_DIR VERSION
set -euo pipefail
exec </dev/null
build=$1 source=$2 version=$3

fail() { printf 'deb_test: %s\n' "$*" >&2; exit 1; }

work=$build/deb-test
rm -rf "$work"
mkdir -p "$work"
arch=$(dpkg --print-architecture)
if ! (cd "$build" && cpack -G DEB -B "$work") >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  fail "cpack -G DEB failed"
fi
deb=$work/karvel_${version}_$arch.deb
[ -f "$deb" ] || fail "no $deb; made: $(cd "$work" && echo *.deb)"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = karvel ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
case $(field Section) in games|utils) ;; *) fail "Section: $(field Section)" ;; esac
[[ $(field Maintainer) =~ ^[^\<]+\ \<[^\>]+@[^\>]+\>$ ]] || fail "Maintainer: $(field Maintainer)"
# dpkg-shlibdeps names the shared libraries the program needs; a program
# linked with -static (every Linux build's where it links) needs none.
if readelf -d "$build/karvel" "$build/karvel-check" "$build/karvel-pack" | grep -q '(NEEDED)'; then
  [[ $(field Depends) =~ (^|, )libc6\ \(\>=\ [0-9.]+\) ]] || fail "Depends, from dpkg-shlibdeps: $(field Depends)"
else
  [ -z "$(field Depends)" ] || fail "Depends of a static program: $(field Depends)"
fi
description=$(field Description)
[[ $description == "list the wall textures and flats that a DOOM or Heretic level uses"$'\n'* ]] \
  || fail "Description: $description"

files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | LC_ALL=C sort)
expected=$(printf '%s\n' ./usr/bin/karvel ./usr/bin/karvel-check ./usr/bin/karvel-pack \
  ./usr/share/doc/karvel/changelog.gz ./usr/share/doc/karvel/copyright \
  ./usr/share/lintian/overrides/karvel ./usr/share/man/man1/karvel-check.1.gz \
  ./usr/share/man/man1/karvel-pack.1.gz ./usr/share/man/man1/karvel.1.gz)
[ "$files" = "$expected" ] || fail "the package holds"$'\n'"$files"$'\n'"expected"$'\n'"$expected"

root=$work/root
dpkg -x "$deb" "$root"

# Debian's policy: the packaged programs carry no symbol table.
for program in karvel karvel-check; do
  sections=$(readelf -S "$root/usr/bin/$program") || fail "readelf -S usr/bin/$program failed"
  [[ $sections == *.text* ]] || fail "readelf -S usr/bin/$program shows no .text"
  [[ $sections != *.symtab* ]] || fail "usr/bin/$program carries a symbol table (.symtab)"
done

# The unpacked program, and the one that the tests ran, write the same list file.
list_with() {
  (cd "$work" && "$1" -w "$build/sample.wad" -e 1 -m 2 +vl -o "$2" >/dev/null) || fail "$1 failed"
}
list_with "$root/usr/bin/karvel" unpacked.txt
list_with "$build/karvel" built.txt
cmp "$work/unpacked.txt" "$work/built.txt" || fail "the unpacked karvel lists E1M2 otherwise"
banner=$("$root/usr/bin/karvel" -? | head -1)
[ "$banner" = "KARVEL: Quarnel, ver $version" ] || fail "banner: $banner"

# The unpacked karvel-check finds what the build's own finds, with the same status.
check_with() {
  local status=0
  (cd "$work" && "$1" -w "$build/sample.wad" +mt >"$2" 2>&1) || status=$?
  echo "$status" >> "$work/$2"
}
check_with "$root/usr/bin/karvel-check" unpacked-check.txt
check_with "$build/karvel-check" built-check.txt
cmp "$work/unpacked-check.txt" "$work/built-check.txt" || fail "the unpacked karvel-check checks otherwise"
banner=$("$root/usr/bin/karvel-check" -? | head -1)
[ "$banner" = "KARVEL-CHECK: Quarnel, ver $version" ] || fail "karvel-check's banner: $banner"

# The unpacked karvel-pack writes the WAD that the build's own writes, with the
# same summary and status: the sample's levels as a patch WAD over the sample.
{ printf PWAD; tail -c +5 "$build/sample.wad"; } >"$work/sample-patch.wad"
pack_with() {
  local status=0
  (cd "$work" && "$1" -w "$build/sample.wad" -pw sample-patch.wad -o "$2.wad" 2>"$2.err") || status=$?
  echo "$status" >>"$work/$2.err"
}
pack_with "$root/usr/bin/karvel-pack" unpacked-pack
pack_with "$build/karvel-pack" built-pack
cmp "$work/unpacked-pack.wad" "$work/built-pack.wad" || fail "the unpacked karvel-pack writes another WAD"
cmp "$work/unpacked-pack.err" "$work/built-pack.err" || fail "the unpacked karvel-pack ends otherwise"
[ "$(tail -n 1 "$work/built-pack.err")" = 0 ] || fail "karvel-pack failed: $(cat "$work/built-pack.err")"
banner=$("$root/usr/bin/karvel-pack" -? | head -1)
[ "$banner" = "KARVEL-PACK: Quarnel, ver $version" ] || fail "karvel-pack's banner: $banner"

# Debian's documents: gzip -9n leaves no name and no time stamp in the header.
for gz in usr/share/man/man1/karvel.1.gz usr/share/man/man1/karvel-check.1.gz \
          usr/share/man/man1/karvel-pack.1.gz usr/share/doc/karvel/changelog.gz; do
  header=$(od -An -N8 -tx1 "$root/$gz" | tr -d ' \n')
  [ "$header" = 1f8b080000000000 ] || fail "$gz: gzip header $header (not gzip -9n?)"
done
cmp <(gzip -dc "$root/usr/share/doc/karvel/changelog.gz") "$source/CHANGELOG.md" \
  || fail "changelog.gz is not CHANGELOG.md"
copyright=$root/usr/share/doc/karvel/copyright
[ "$(head -1 "$copyright")" = \
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] \
  || fail "copyright: $(head -1 "$copyright")"
grep -qx 'Copyright: 2026 The karvel developers' "$copyright" || fail "copyright: no holder line"
# The License field's text, unfolded, is LICENSE's text from its first paragraph on.
cmp <(sed -n '/^License: Expat$/,$p' "$copyright" | tail -n +2 | sed 's/^ //; s/^\.$//') \
    <(sed -n '/^Permission/,$p' "$source/LICENSE") || fail "copyright: the licence text differs from LICENSE"

if command -v man >/dev/null 2>&1; then
  for page in karvel karvel-check karvel-pack; do
    warnings=$(MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l "$root/usr/share/man/man1/$page.1.gz" 2>&1 >"$work/page.txt") \
      || fail "man -l $page.1.gz failed: $warnings"
    [ -z "$warnings" ] || fail "man -l $page.1.gz warns: $warnings"
    grep -qx NAME "$work/page.txt" || fail "the rendered page $page.1.gz has no NAME section"
    upper=$(echo "$page" | tr a-z A-Z)
    grep -q "^$page $version .*$upper(1)\$" "$work/page.txt" || fail "the footer of $page.1.gz does not name $page $version"
  done
else
  echo "deb_test: man not installed (Debian: man-db): the page is not rendered"
fi

# lintian finds nothing but what the package's overrides explain.
if command -v lintian >/dev/null 2>&1; then
  if ! lintian --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1; then
    cat "$work/lintian.log" >&2
    fail "lintian found errors or warnings"
  fi
else
  echo "deb_test: lintian not installed: the package is not linted"
fi

if [ "${CI:-}" = true ] && [ "$(id -u)" = 0 ]; then
  if dpkg -s karvel >/dev/null 2>&1; then
    echo "deb_test: a karvel package is installed already; dpkg -i left out"
  else
    trap 'dpkg -r karvel >/dev/null 2>&1 || true' EXIT
    dpkg -i "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg -i failed"; }
    [ "$(/usr/bin/karvel -? | head -1)" = "KARVEL: Quarnel, ver $version" ] || fail "the installed /usr/bin/karvel"
    [ "$(man -w karvel)" = /usr/share/man/man1/karvel.1.gz ] || fail "man -w karvel: $(man -w karvel)"
    [ "$(/usr/bin/karvel-check -? | head -1)" = "KARVEL-CHECK: Quarnel, ver $version" ] \
      || fail "the installed /usr/bin/karvel-check"
    [ "$(man -w karvel-check)" = /usr/share/man/man1/karvel-check.1.gz ] \
      || fail "man -w karvel-check: $(man -w karvel-check)"
    [ "$(/usr/bin/karvel-pack -? | head -1)" = "KARVEL-PACK: Quarnel, ver $version" ] \
      || fail "the installed /usr/bin/karvel-pack"
    [ "$(man -w karvel-pack)" = /usr/share/man/man1/karvel-pack.1.gz ] \
      || fail "man -w karvel-pack: $(man -w karvel-pack)"
    dpkg -r karvel >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg -r failed"; }
    trap - EXIT
    [ ! -e /usr/bin/karvel ] && [ ! -e /usr/bin/karvel-check ] && [ ! -e /usr/bin/karvel-pack ] \
      || fail "/usr/bin/karvel, karvel-check or karvel-pack is still there after dpkg -r"
    echo "deb_test: installed with dpkg -i, run, and removed"
  fi
fi
echo "deb_test: $deb passed"
