# Installs a build into a scratch prefix, as the README does (--strip), and
# checks the tree: exactly the three programs, without symbol tables, their
# manual pages, the licence and the changelog; the programs run, and man
# renders the pages, which carry the project's version, without warnings.
#   cmake -DBUILD_DIR=... -DPREFIX=... -DBINDIR=bin -DMANDIR=share/man
#         -DDOCDIR=share/doc/karvel -DMAN_PAGE=<build>/doc/karvel.1
#         -DCHECK_MAN_PAGE=<build>/doc/karvel-check.1
#         -DPACK_MAN_PAGE=<build>/doc/karvel-pack.1
#         -DSOURCE_DIR=... -DVERSION=2.0 -DREADELF=/usr/bin/readelf -P install_test.cmake

foreach(var BUILD_DIR PREFIX BINDIR MANDIR DOCDIR MAN_PAGE CHECK_MAN_PAGE PACK_MAN_PAGE SOURCE_DIR
            VERSION READELF)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

# A stale tree from an earlier run must not hide a file that is no longer installed.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}" --strip
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${status}):\n${out}")
endif()

file(GLOB_RECURSE installed RELATIVE "${PREFIX}" "${PREFIX}/*")
list(SORT installed)
set(expected "${BINDIR}/karvel" "${BINDIR}/karvel-check" "${BINDIR}/karvel-pack"
             "${MANDIR}/man1/karvel.1" "${MANDIR}/man1/karvel-check.1" "${MANDIR}/man1/karvel-pack.1"
             "${DOCDIR}/LICENSE" "${DOCDIR}/CHANGELOG.md")
list(SORT expected)
if(NOT installed STREQUAL expected)
  message(FATAL_ERROR "installed files:\n  ${installed}\nexpected:\n  ${expected}")
endif()

# Debian's policy: installed programs carry no symbol table.
foreach(installed_program karvel karvel-check karvel-pack)
  execute_process(COMMAND "${READELF}" -S "${PREFIX}/${BINDIR}/${installed_program}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE sections ERROR_VARIABLE err)
  if(NOT status EQUAL 0 OR NOT sections MATCHES "\\.text")
    message(FATAL_ERROR "readelf -S ${installed_program} gave status ${status}:\n${sections}${err}")
  endif()
  if(sections MATCHES "\\.symtab")
    message(FATAL_ERROR "the installed ${installed_program} carries a symbol table (.symtab)")
  endif()
endforeach()

string(REPLACE "." "\\." version_re "${VERSION}")
# Each program's usage text: its banner, its usage line and its last line.
function(expect_usage name banner last_line)
  set(program "${PREFIX}/${BINDIR}/${name}")
  execute_process(COMMAND "${program}" -? RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0 OR NOT err STREQUAL ""
     OR NOT out MATCHES "^${banner}: Quarnel, ver ${version_re}\n"
     OR NOT out MATCHES "\nUsage:\n${name} \\[-w <main_wad_file>\\]"
     OR NOT out MATCHES "${last_line}\n$")
    message(FATAL_ERROR "${program} -? gave status ${status}, stdout:\n${out}\nstderr:\n${err}")
  endif()
endfunction()
expect_usage(karvel KARVEL "reverse their effect")
expect_usage(karvel-check KARVEL-CHECK "Exit status: 0 nothing found or a list written, 1 something found, 2 an error")
expect_usage(karvel-pack KARVEL-PACK "Exit status: 0 the WAD file written, 2 an error or a level that was not read")
set(packer "${PREFIX}/${BINDIR}/karvel-pack")
execute_process(COMMAND "${packer}" -version RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT err STREQUAL "" OR NOT out STREQUAL "karvel-pack ${VERSION}\n")
  message(FATAL_ERROR "${packer} -version gave status ${status}, stdout:\n${out}\nstderr:\n${err}")
endif()

set(page "${PREFIX}/${MANDIR}/man1/karvel.1")
set(check_page "${PREFIX}/${MANDIR}/man1/karvel-check.1")
set(pack_page "${PREFIX}/${MANDIR}/man1/karvel-pack.1")
foreach(pair "${MAN_PAGE};${page}" "${CHECK_MAN_PAGE};${check_page}" "${PACK_MAN_PAGE};${pack_page}"
             "${SOURCE_DIR}/LICENSE;${PREFIX}/${DOCDIR}/LICENSE"
             "${SOURCE_DIR}/CHANGELOG.md;${PREFIX}/${DOCDIR}/CHANGELOG.md")
  list(GET pair 0 from)
  list(GET pair 1 to)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${from}" "${to}"
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${to} differs from ${from}")
  endif()
endforeach()
file(STRINGS "${page}" th REGEX "^\\.TH ")
if(NOT th MATCHES "^\\.TH KARVEL 1 \"[^\"]+\" \"karvel ${version_re}\" \"User Commands\"$")
  message(FATAL_ERROR "the installed page's header does not name karvel ${VERSION}: ${th}")
endif()
file(STRINGS "${check_page}" th REGEX "^\\.TH ")
if(NOT th MATCHES "^\\.TH KARVEL-CHECK 1 \"[^\"]+\" \"karvel-check ${version_re}\" \"User Commands\"$")
  message(FATAL_ERROR "the installed karvel-check page's header does not name karvel-check ${VERSION}: ${th}")
endif()
file(STRINGS "${pack_page}" th REGEX "^\\.TH ")
if(NOT th MATCHES "^\\.TH KARVEL-PACK 1 \"[^\"]+\" \"karvel-pack ${version_re}\" \"User Commands\"$")
  message(FATAL_ERROR "the installed karvel-pack page's header does not name karvel-pack ${VERSION}: ${th}")
endif()

find_program(MAN man)
find_program(GROFF groff)
if(NOT MAN OR NOT GROFF)
  # Matched by the test's SKIP_REGULAR_EXPRESSION: everything above has passed.
  message("install test skipped: man or groff is not installed (Debian: man-db, groff-base)")
  return()
endif()

foreach(man_page "${page}" "${check_page}" "${pack_page}")
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env MANWIDTH=80 LC_ALL=C.UTF-8
                          "${MAN}" --warnings -l "${man_page}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE rendered ERROR_VARIABLE warnings)
  if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
    message(FATAL_ERROR "man -l ${man_page} gave status ${status}, warnings:\n${warnings}")
  endif()
  foreach(heading NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" FILES EXAMPLES)
    if(NOT rendered MATCHES "\n${heading}\n")
      message(FATAL_ERROR "the rendered page has no ${heading} section:\n${rendered}")
    endif()
  endforeach()

  execute_process(COMMAND "${CMAKE_COMMAND}" -E env LC_ALL=C.UTF-8
                          "${GROFF}" -man -Tutf8 -ww -z "${man_page}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE warnings)
  if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
    message(FATAL_ERROR "groff -man -ww ${man_page} gave status ${status}, warnings:\n${warnings}")
  endif()
endforeach()
