# Installed files on Linux and other Unix systems: the programs, their manual
# pages, the licence and the changelog (component unix); and the same files laid out as
# Debian wants them, for the package of packaging.cmake (component deb).
# The Windows zip has its own component in packaging.cmake.
if(WIN32)
  return()
endif()

include(GNUInstallDirs)

# The manual pages take the project's version into their header lines, so that
# a new version is one edit of CMakeLists.txt.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/doc/karvel.1 ${PROJECT_SOURCE_DIR}/doc/karvel-check.1
  ${PROJECT_SOURCE_DIR}/doc/karvel-pack.1 ${PROJECT_SOURCE_DIR}/LICENSE)
foreach(page karvel karvel-check karvel-pack)
  file(READ ${PROJECT_SOURCE_DIR}/doc/${page}.1 karvel_page)
  set(karvel_th "^(\\.TH [^\n]* \"${page} )[^\"]*\"")
  if(NOT karvel_page MATCHES "${karvel_th}")
    message(FATAL_ERROR "doc/${page}.1 does not begin with a .TH line that names \"${page} VERSION\"")
  endif()
  string(REGEX REPLACE "${karvel_th}" "\\1${PROJECT_VERSION}\"" karvel_page "${karvel_page}")
  file(WRITE ${PROJECT_BINARY_DIR}/doc/${page}.1.tmp "${karvel_page}")
  configure_file(${PROJECT_BINARY_DIR}/doc/${page}.1.tmp ${PROJECT_BINARY_DIR}/doc/${page}.1 COPYONLY)
endforeach()
set(karvel_man_page ${PROJECT_BINARY_DIR}/doc/karvel.1)
set(karvel_check_man_page ${PROJECT_BINARY_DIR}/doc/karvel-check.1)
set(karvel_pack_man_page ${PROJECT_BINARY_DIR}/doc/karvel-pack.1)

install(TARGETS karvel karvel-check karvel-pack RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT unix)
install(FILES ${karvel_man_page} ${karvel_check_man_page} ${karvel_pack_man_page}
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT unix)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/CHANGELOG.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT unix)

# Installs this build into a scratch prefix and checks what lands there.
# Cross builds are left out: their program cannot be run or installed here.
if(KARVEL_BUILD_TESTS AND NOT CMAKE_CROSSCOMPILING)
  add_test(NAME InstallTree COMMAND ${CMAKE_COMMAND}
    -DBUILD_DIR=${PROJECT_BINARY_DIR}
    -DPREFIX=${PROJECT_BINARY_DIR}/install-test
    -DBINDIR=${CMAKE_INSTALL_BINDIR}
    -DMANDIR=${CMAKE_INSTALL_MANDIR}
    -DDOCDIR=${CMAKE_INSTALL_DOCDIR}
    -DMAN_PAGE=${karvel_man_page}
    -DCHECK_MAN_PAGE=${karvel_check_man_page}
    -DPACK_MAN_PAGE=${karvel_pack_man_page}
    -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
    -DVERSION=${PROJECT_VERSION}
    -DREADELF=${CMAKE_READELF}
    -P ${PROJECT_SOURCE_DIR}/tests/install_test.cmake)
  set_tests_properties(InstallTree PROPERTIES SKIP_REGULAR_EXPRESSION "install test skipped:" TIMEOUT 120)
endif()

# The Debian package's documents: the copyright file in Debian's machine-readable
# form, made from LICENSE, and the manual page and changelog compressed as
# lintian expects (gzip -9n: no name, no time stamp, so the bytes are the same
# on every build).
find_program(KARVEL_GZIP gzip)
if(NOT KARVEL_GZIP)
  message(STATUS "gzip not found: no Debian package")
  return()
endif()
file(READ ${PROJECT_SOURCE_DIR}/LICENSE karvel_licence)
if(NOT karvel_licence MATCHES "\nCopyright \\(c\\) ([^\n]*)\n\n(.*)$")
  message(FATAL_ERROR "LICENSE has no line \"Copyright (c) ...\" followed by the licence text")
endif()
set(karvel_holder "${CMAKE_MATCH_1}")
string(REGEX REPLACE "\n+$" "" karvel_terms "${CMAKE_MATCH_2}")
string(REPLACE "\n\n" "\n.\n" karvel_terms "${karvel_terms}")
string(REPLACE "\n" "\n " karvel_terms " ${karvel_terms}")
file(WRITE ${PROJECT_BINARY_DIR}/deb/copyright.tmp
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: karvel

Files: *
Copyright: ${karvel_holder}
License: Expat
${karvel_terms}
")
configure_file(${PROJECT_BINARY_DIR}/deb/copyright.tmp ${PROJECT_BINARY_DIR}/deb/copyright COPYONLY)

set(karvel_deb_gz)
foreach(pair "${karvel_man_page};karvel.1.gz" "${karvel_check_man_page};karvel-check.1.gz"
             "${karvel_pack_man_page};karvel-pack.1.gz" "${PROJECT_SOURCE_DIR}/CHANGELOG.md;changelog.gz")
  list(GET pair 0 from)
  list(GET pair 1 to)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/deb/${to}
    COMMAND ${CMAKE_COMMAND} -DGZIP=${KARVEL_GZIP} -DIN=${from} -DOUT=${PROJECT_BINARY_DIR}/deb/${to}
            -P ${PROJECT_SOURCE_DIR}/cmake/gzip.cmake
    DEPENDS ${from} ${PROJECT_SOURCE_DIR}/cmake/gzip.cmake)
  list(APPEND karvel_deb_gz ${PROJECT_BINARY_DIR}/deb/${to})
endforeach()
add_custom_target(deb_files ALL DEPENDS ${karvel_deb_gz})

install(TARGETS karvel karvel-check karvel-pack RUNTIME DESTINATION bin COMPONENT deb EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_BINARY_DIR}/deb/karvel.1.gz ${PROJECT_BINARY_DIR}/deb/karvel-check.1.gz
              ${PROJECT_BINARY_DIR}/deb/karvel-pack.1.gz
        DESTINATION share/man/man1 COMPONENT deb EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_BINARY_DIR}/deb/copyright ${PROJECT_BINARY_DIR}/deb/changelog.gz
        DESTINATION share/doc/karvel COMPONENT deb EXCLUDE_FROM_ALL)
# What lintian finds and why it stands: cmake/lintian-overrides.
install(FILES ${PROJECT_SOURCE_DIR}/cmake/lintian-overrides DESTINATION share/lintian/overrides
        RENAME karvel COMPONENT deb EXCLUDE_FROM_ALL)
set(KARVEL_DEB ON)

find_program(KARVEL_DPKG_DEB dpkg-deb)
if(KARVEL_BUILD_TESTS AND NOT CMAKE_CROSSCOMPILING AND KARVEL_DPKG_DEB)
  add_test(NAME DebianPackage COMMAND bash ${PROJECT_SOURCE_DIR}/tests/deb_test.sh
    ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR} ${PROJECT_VERSION})
  set_tests_properties(DebianPackage PROPERTIES TIMEOUT 300)
endif()
