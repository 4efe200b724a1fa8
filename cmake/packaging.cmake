# Windows packages: one zip per build, karvel-<version>-win64.zip or -win32.zip,
# holding karvel.exe and README.md in a folder of the same name.
if(NOT WIN32)
  return()
endif()

# A component of its own, left out of a plain install, so that the zip holds just
# these two files whatever the general install rules put elsewhere.
install(TARGETS karvel RUNTIME DESTINATION . COMPONENT winzip EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION . COMPONENT winzip EXCLUDE_FROM_ALL)

if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(karvel_package_arch win64)
else()
  set(karvel_package_arch win32)
endif()

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME karvel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME karvel-${PROJECT_VERSION}-${karvel_package_arch})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};karvel;winzip;/")
set(CPACK_STRIP_FILES ON)
include(CPack)
