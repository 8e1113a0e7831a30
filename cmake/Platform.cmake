# What the target platform gives the build: the zlib headers that the inflate stage is compiled
# against and, on POSIX, the zlib dynamic library that the launcher carries (never links). The
# Windows launchers carry a zlib built here from Debian's zlib sources (payload/zlib/).
if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/WindowsBuild.cmake)
  set(TALVORIN_ENTRY_SOURCE ${PROJECT_SOURCE_DIR}/platform/WindowsEntry.cpp)
else()
  find_library(TALVORIN_ZLIB_LINK NAMES z REQUIRED)
  # The library file itself, not the development link to it.
  get_filename_component(TALVORIN_ZLIB_IMAGE "${TALVORIN_ZLIB_LINK}" REALPATH)
  message(STATUS "zlib image carried by the launcher: ${TALVORIN_ZLIB_IMAGE}")
  set(TALVORIN_ENTRY_SOURCE ${PROJECT_SOURCE_DIR}/platform/PosixEntry.cpp)
endif()
find_path(TALVORIN_ZLIB_INCLUDE zlib.h REQUIRED)
