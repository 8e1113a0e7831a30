# What the target platform gives the build: the zlib headers that the inflate stage is compiled
# against and, on POSIX, the zlib dynamic library that the launcher carries (never links). The
# Windows launchers carry a zlib built here from Debian's zlib sources (payload/zlib/).
if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/WindowsBuild.cmake)
  set(TALVORIN_ENTRY_SOURCE ${PROJECT_SOURCE_DIR}/platform/WindowsEntry.cpp)
  set(TALVORIN_ZLIB_SOURCE /usr/local/src/talvorin/zlib CACHE PATH
      "Debian's zlib sources, unpacked (bash .ci/install-deps puts them here)")
  if(NOT EXISTS ${TALVORIN_ZLIB_SOURCE}/inflate.c)
    message(FATAL_ERROR "No zlib sources in TALVORIN_ZLIB_SOURCE (${TALVORIN_ZLIB_SOURCE}): "
                        "bash .ci/install-deps unpacks Debian's zlib source package there")
  endif()
  # The inflate stage is compiled against the headers of the very zlib it is given at run time.
  set(TALVORIN_ZLIB_INCLUDE ${TALVORIN_ZLIB_SOURCE})
else()
  find_library(TALVORIN_ZLIB_LINK NAMES z REQUIRED)
  # The library file itself, not the development link to it.
  get_filename_component(TALVORIN_ZLIB_IMAGE "${TALVORIN_ZLIB_LINK}" REALPATH)
  message(STATUS "zlib image carried by the launcher: ${TALVORIN_ZLIB_IMAGE}")
  set(TALVORIN_ENTRY_SOURCE ${PROJECT_SOURCE_DIR}/platform/PosixEntry.cpp)
  find_path(TALVORIN_ZLIB_INCLUDE zlib.h REQUIRED)
endif()
