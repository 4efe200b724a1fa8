# Checks that a Windows executable imports from exactly the expected DLLs.
# cmake -DOBJDUMP=<cross objdump> -DEXE=<file.exe> -DEXPECTED=A.dll,B.dll -P check-imports.cmake
foreach(var OBJDUMP EXE EXPECTED)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check-imports.cmake: ${var} is not set")
  endif()
endforeach()

execute_process(COMMAND ${OBJDUMP} -p ${EXE}
  OUTPUT_VARIABLE dump ERROR_VARIABLE dump_err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${EXE} failed (${rc}): ${dump_err}")
endif()

string(REGEX MATCHALL "DLL Name: [^\r\n]*" lines "${dump}")
set(actual)
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^DLL Name: " "" dll "${line}")
  list(APPEND actual "${dll}")
endforeach()
list(SORT actual)
string(REPLACE "," ";" expected "${EXPECTED}")
list(SORT expected)

if(NOT actual STREQUAL expected)
  message(FATAL_ERROR "${EXE} imports from [${actual}], expected exactly [${expected}]")
endif()
message(STATUS "${EXE} imports from [${actual}]")
