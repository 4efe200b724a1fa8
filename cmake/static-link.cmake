# Whether the programs link with -static. A static Linux program starts
# sooner (a run takes a millisecond or two, and loading the shared C and C++
# runtimes added about half a millisecond to each), and what users build, what
# is packaged and what is measured are then one program. But not every
# toolchain can link so: the sanitizers refuse -static, and many systems ship
# no static C library. So by default (AUTO) the static link is tried here with
# the flags in force, and where it does not link the programs link as the
# toolchain links. ON insists on -static and stops here when it cannot link;
# OFF never asks for it. Windows and cross builds link as their toolchain
# files say (AUTO is OFF there). Sets karvel_static_link.
set(KARVEL_STATIC_LINK AUTO CACHE STRING
    "Link the programs with -static: AUTO (where it links), ON or OFF")
set_property(CACHE KARVEL_STATIC_LINK PROPERTY STRINGS AUTO ON OFF)

set(karvel_static_link OFF)
if(KARVEL_STATIC_LINK STREQUAL "AUTO" AND (WIN32 OR CMAKE_CROSSCOMPILING))
  message(STATUS "karvel: linking as the toolchain links (a Windows or cross build)")
elseif(KARVEL_STATIC_LINK STREQUAL "AUTO" OR KARVEL_STATIC_LINK)
  # A program that needs what karvel needs of the C and C++ runtimes, built
  # and linked as the programs will be: the same flags of the build type.
  set(CMAKE_TRY_COMPILE_CONFIGURATION ${CMAKE_BUILD_TYPE})
  set(karvel_link_options -static)
  if(CMAKE_BUILD_TYPE)
    string(TOUPPER "${CMAKE_BUILD_TYPE}" karvel_build_type)
    separate_arguments(karvel_type_link_flags NATIVE_COMMAND
                       "${CMAKE_EXE_LINKER_FLAGS_${karvel_build_type}}")
    list(APPEND karvel_link_options ${karvel_type_link_flags})
  endif()
  try_compile(karvel_static_links
    SOURCE_FROM_CONTENT static_link.cpp [=[
#include <cstdio>
#include <vector>
int main(int argc, char**) {
  std::vector<int> v(static_cast<unsigned>(argc), 1);
  std::printf("%d\n", static_cast<int>(v.size()));
}
]=]
    LINK_OPTIONS ${karvel_link_options}
    OUTPUT_VARIABLE karvel_static_output
    NO_CACHE)
  unset(CMAKE_TRY_COMPILE_CONFIGURATION)
  if(karvel_static_links)
    set(karvel_static_link ON)
    message(STATUS "karvel: linking with -static (it links with the flags in force)")
  else()
    # The compiler's or the linker's first complaint says why.
    string(REGEX MATCH "[^\n]*(error|cannot find|undefined reference)[^\n]*"
           karvel_static_reason "${karvel_static_output}")
    string(STRIP "${karvel_static_reason}" karvel_static_reason)
    if(KARVEL_STATIC_LINK STREQUAL "AUTO")
      message(STATUS "karvel: linking as the toolchain links: -static does not link with "
                     "the flags in force (${karvel_static_reason})")
    else()
      message(FATAL_ERROR "KARVEL_STATIC_LINK is ON, but -static does not link with the "
                          "flags in force (${karvel_static_reason}). Configure with "
                          "-DKARVEL_STATIC_LINK=AUTO to link as the toolchain links there.")
    endif()
  endif()
else()
  message(STATUS "karvel: linking as the toolchain links (KARVEL_STATIC_LINK is OFF)")
endif()
