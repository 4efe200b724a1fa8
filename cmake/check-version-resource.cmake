# Checks the version information and the manifest that a Windows executable
# carries, read back from the file with windres.
# cmake -DWINDRES=<cross windres> -DEXE=<file.exe> -DVERSION=<project version>
#       -DNAME=<program> -DDESCRIPTION=<text> -P check-version-resource.cmake
foreach(var WINDRES EXE VERSION NAME DESCRIPTION)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check-version-resource.cmake: ${var} is not set")
  endif()
endforeach()

execute_process(COMMAND ${WINDRES} -i ${EXE} -O rc
  OUTPUT_VARIABLE rc ERROR_VARIABLE rc_err RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${WINDRES} -i ${EXE} failed (${status}): ${rc_err}")
endif()

# 2.0 is 2.0.0.0 in the resource.
string(REPLACE "." ";" parts "${VERSION}")
list(LENGTH parts count)
while(count LESS 4)
  list(APPEND parts 0)
  math(EXPR count "${count} + 1")
endwhile()
string(JOIN "." dotted ${parts})
string(JOIN ", " commas ${parts})

set(expected
  "FILEVERSION ${commas}"
  "PRODUCTVERSION ${commas}"
  "VALUE \"FileVersion\", \"${dotted}\""
  "VALUE \"ProductVersion\", \"${dotted}\""
  "VALUE \"ProductName\", \"karvel\""
  "VALUE \"FileDescription\", \"${DESCRIPTION}\""
  "VALUE \"LegalCopyright\", \"Copyright (c) 2026 The karvel developers\""
  "VALUE \"InternalName\", \"${NAME}\""
  "VALUE \"OriginalFilename\", \"${NAME}.exe\""
  "1 24 /* RT_MANIFEST */"
  "WindowsSettings\"\">UTF-8</activeCodePage>"
  "WindowsSettings\"\">true</longPathAware>")
set(missing)
foreach(line IN LISTS expected)
  string(FIND "${rc}" "${line}" at)
  if(at EQUAL -1)
    list(APPEND missing "${line}")
  endif()
endforeach()
if(missing)
  list(JOIN missing "\n  " shown)
  message(FATAL_ERROR "${EXE} lacks in its resources:\n  ${shown}\nwindres reads:\n${rc}")
endif()
message(STATUS "${EXE} carries version ${dotted} and its manifest")
