# Windows: the resources of karvel.exe, karvel-check.exe and karvel-pack.exe, the application
# manifest and version information (src/karvel.rc.in), compiled with the
# toolchain's windres.
if(NOT WIN32)
  return()
endif()
enable_language(RC)

# The resource's four-part version from the project's: 2.0 gives 2.0.0.0.
set(karvel_rc_version_parts)
foreach(part MAJOR MINOR PATCH TWEAK)
  if("${PROJECT_VERSION_${part}}" STREQUAL "")
    list(APPEND karvel_rc_version_parts 0)
  else()
    list(APPEND karvel_rc_version_parts ${PROJECT_VERSION_${part}})
  endif()
endforeach()
string(JOIN "," karvel_rc_version_commas ${karvel_rc_version_parts})
string(JOIN "." karvel_rc_version_text ${karvel_rc_version_parts})

set(karvel_manifest ${PROJECT_SOURCE_DIR}/src/karvel.exe.manifest)
set(karvel_description "Lists the wall textures and flats that a DOOM or Heretic level uses")
set(karvel-check_description
    "Checks the levels of a DOOM or Heretic WAD for textures and flats the game will not find")
set(karvel-pack_description
    "Writes the patch WAD that ships a DOOM or Heretic level with the textures and flats it needs")
foreach(karvel_rc_name karvel karvel-check karvel-pack)
  set(karvel_rc_description "${${karvel_rc_name}_description}")
  set(karvel_rc ${PROJECT_BINARY_DIR}/${karvel_rc_name}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/src/karvel.rc.in ${karvel_rc} @ONLY)
  # windres reads the manifest itself; the build does not see that on its own.
  set_source_files_properties(${karvel_rc} PROPERTIES OBJECT_DEPENDS ${karvel_manifest})
  target_sources(${karvel_rc_name} PRIVATE ${karvel_rc})
endforeach()
