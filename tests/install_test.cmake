# Installs a build into a scratch prefix and checks the tree: exactly the program
# and its manual page, the program runs, and man renders the page without warnings.
#   cmake -DBUILD_DIR=... -DPREFIX=... -DBINDIR=bin -DMANDIR=share/man
#         -DMAN_SOURCE=.../doc/karvel.1 -P install_test.cmake

foreach(var BUILD_DIR PREFIX BINDIR MANDIR MAN_SOURCE)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

# A stale tree from an earlier run must not hide a file that is no longer installed.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${status}):\n${out}")
endif()

file(GLOB_RECURSE installed RELATIVE "${PREFIX}" "${PREFIX}/*")
list(SORT installed)
set(expected "${BINDIR}/karvel" "${MANDIR}/man1/karvel.1")
list(SORT expected)
if(NOT installed STREQUAL expected)
  message(FATAL_ERROR "installed files:\n  ${installed}\nexpected:\n  ${expected}")
endif()

set(program "${PREFIX}/${BINDIR}/karvel")
execute_process(COMMAND "${program}" -? RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT err STREQUAL ""
   OR NOT out MATCHES "^KARVEL: Quarnel, ver 2\\.0\n"
   OR NOT out MATCHES "\nUsage:\nkarvel \\[-w <main_wad_file>\\]"
   OR NOT out MATCHES "reverse their effect\n$")
  message(FATAL_ERROR "${program} -? gave status ${status}, stdout:\n${out}\nstderr:\n${err}")
endif()

set(page "${PREFIX}/${MANDIR}/man1/karvel.1")
execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${MAN_SOURCE}" "${page}"
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${page} differs from ${MAN_SOURCE}")
endif()

find_program(MAN man)
find_program(GROFF groff)
if(NOT MAN OR NOT GROFF)
  # Matched by the test's SKIP_REGULAR_EXPRESSION: everything above has passed.
  message("install test skipped: man or groff is not installed (Debian: man-db, groff-base)")
  return()
endif()

execute_process(COMMAND "${CMAKE_COMMAND}" -E env MANWIDTH=80 LC_ALL=C.UTF-8
                        "${MAN}" --warnings -l "${page}"
                RESULT_VARIABLE status OUTPUT_VARIABLE rendered ERROR_VARIABLE warnings)
if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "man -l ${page} gave status ${status}, warnings:\n${warnings}")
endif()
foreach(heading NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" FILES EXAMPLES)
  if(NOT rendered MATCHES "\n${heading}\n")
    message(FATAL_ERROR "the rendered page has no ${heading} section:\n${rendered}")
  endif()
endforeach()

execute_process(COMMAND "${CMAKE_COMMAND}" -E env LC_ALL=C.UTF-8
                        "${GROFF}" -man -Tutf8 -ww -z "${page}"
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE warnings)
if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "groff -man -ww gave status ${status}, warnings:\n${warnings}")
endif()
