# Installed files on Linux and other Unix systems: the program and its manual page.
# The Windows zip has its own component in packaging.cmake.
if(WIN32)
  return()
endif()

include(GNUInstallDirs)
install(TARGETS karvel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT unix)
install(FILES ${PROJECT_SOURCE_DIR}/doc/karvel.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT unix)

# Installs this build into a scratch prefix and checks what lands there.
# Cross builds are left out: their program cannot be run or installed here.
if(KARVEL_BUILD_TESTS AND NOT CMAKE_CROSSCOMPILING)
  add_test(NAME InstallTree COMMAND ${CMAKE_COMMAND}
    -DBUILD_DIR=${PROJECT_BINARY_DIR}
    -DPREFIX=${PROJECT_BINARY_DIR}/install-test
    -DBINDIR=${CMAKE_INSTALL_BINDIR}
    -DMANDIR=${CMAKE_INSTALL_MANDIR}
    -DMAN_SOURCE=${PROJECT_SOURCE_DIR}/doc/karvel.1
    -P ${PROJECT_SOURCE_DIR}/tests/install_test.cmake)
  set_tests_properties(InstallTree PROPERTIES SKIP_REGULAR_EXPRESSION "install test skipped:" TIMEOUT 120)
endif()
