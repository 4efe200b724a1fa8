# Packages. Windows: one zip per build, karvel-<version>-win64.zip or -win32.zip,
# holding karvel.exe, karvel-check.exe, karvel-pack.exe, README.md and LICENSE in a
# folder of the same name.
# Elsewhere: the Debian package karvel_<version>_<arch>.deb (cpack -G DEB), made
# from the deb component of install.cmake.
set(CPACK_PACKAGE_NAME karvel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_STRIP_FILES ON)

if(WIN32)
  # A component of its own, left out of a plain install, so that the zip holds just
  # these files whatever the general install rules put elsewhere.
  install(TARGETS karvel karvel-check karvel-pack RUNTIME DESTINATION . COMPONENT winzip EXCLUDE_FROM_ALL)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
          DESTINATION . COMPONENT winzip EXCLUDE_FROM_ALL)

  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(karvel_package_arch win64)
  else()
    set(karvel_package_arch win32)
  endif()

  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME karvel-${PROJECT_VERSION}-${karvel_package_arch})
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};karvel;winzip;/")
  # cpack builds what the zip holds, the three programs, and not the whole tree
  # (the test suite, GoogleTest) as the install step's dependency on "all"
  # would.
  set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
  file(WRITE ${PROJECT_BINARY_DIR}/cpack-build-programs.cmake
       "execute_process(COMMAND \"${CMAKE_COMMAND}\" --build \"${PROJECT_BINARY_DIR}\" "
       "--target karvel karvel-check karvel-pack COMMAND_ERROR_IS_FATAL ANY)\n")
  set(CPACK_INSTALL_SCRIPTS ${PROJECT_BINARY_DIR}/cpack-build-programs.cmake)
elseif(KARVEL_DEB)
  # The address is a placeholder (.invalid is reserved); a packager sets their own.
  set(KARVEL_DEB_MAINTAINER "The karvel developers <karvel@example.invalid>"
      CACHE STRING "The Maintainer field of the Debian package")
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};karvel;deb;/")
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KARVEL_DEB_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
      "list the wall textures and flats that a DOOM or Heretic level uses")
  # The long description; CPack puts the summary line before it.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"For one level of a DOOM or Heretic WAD file, karvel writes a plain-text list
of the wall textures and the flats that the level uses: each name once, sorted,
with its count and a total per section; on request also the sidedefs, sectors
and linedefs that use each name. It merges patch WADs over the main WAD and
knows seven editions of the two games, from Shareware DOOM to Heretic: Shadow
of the Serpent Riders.
.
karvel-check checks every level of a WAD for wall textures and flats that the
game will not find, walls left without a texture and broken references, one
finding a line, with an exit status for scripts.
.
karvel-pack writes the patch WAD that ships: the levels of the patch WADs, the
wall textures, patches and flats that they need and the main WAD does not
provide, and the patch WADs' other lumps.")
else()
  return()
endif()
include(CPack)
