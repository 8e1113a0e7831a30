# The configure refuses SETUP_PROGRAM and SETUP_PACKAGE in its own words when they cannot be packed,
# and takes two good files, also given relative to the folder it is started in. Run by ctest:
#   cmake -DSOURCE=<project> -DSCRATCH=<empty folder> -DGENERATOR=<generator> -P ConfigureChecks.cmake
# (A file that cannot be read is refused too; root, who runs these tests, reads every file.)
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}/Folder")
file(WRITE "${SCRATCH}/Setup.exe" "a setup program")
file(WRITE "${SCRATCH}/Package.pak" "its package")
file(WRITE "${SCRATCH}/Empty.exe" "")

# Each case: its name, SETUP_PROGRAM, SETUP_PACKAGE, and the message the configure stops with
# (empty: it goes through).
set(cases
  "package alone|-|Package.pak|SETUP_PACKAGE needs SETUP_PROGRAM too"
  "program alone|Setup.exe|-|SETUP_PROGRAM needs SETUP_PACKAGE too"
  "missing program|None.exe|Package.pak|SETUP_PROGRAM names ${SCRATCH}/None.exe, which does not exist"
  "missing package|Setup.exe|None.pak|SETUP_PACKAGE names ${SCRATCH}/None.pak, which does not exist"
  "program is a folder|Folder|Package.pak|SETUP_PROGRAM names ${SCRATCH}/Folder, which is a folder, not a file"
  "empty program|Empty.exe|Package.pak|SETUP_PROGRAM names ${SCRATCH}/Empty.exe, which is empty"
  "two good files|Setup.exe|Package.pak|")

set(failures 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 program)
  list(GET fields 2 package)
  list(GET fields 3 expected)
  set(arguments)
  if(NOT program STREQUAL "-")
    list(APPEND arguments -DSETUP_PROGRAM=${program})
  endif()
  if(NOT package STREQUAL "-")
    list(APPEND arguments -DSETUP_PACKAGE=${package})
  endif()
  file(REMOVE_RECURSE "${SCRATCH}/build")
  # Relative paths, from the folder the configure is started in.
  execute_process(COMMAND ${CMAKE_COMMAND} -S "${SOURCE}" -B build -G "${GENERATOR}" -DTALVORIN_TESTS=OFF ${arguments}
                  WORKING_DIRECTORY "${SCRATCH}" RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  # CMake wraps a long message over lines.
  string(REGEX REPLACE "[ \n]+" " " output "${output}")
  if(expected STREQUAL "")
    if(NOT result EQUAL 0)
      message(SEND_ERROR "${name}: the configure stopped: ${output}")
      math(EXPR failures "${failures} + 1")
    endif()
  elseif(result EQUAL 0 OR NOT output MATCHES "CMake Error")
    message(SEND_ERROR "${name}: the configure went through")
    math(EXPR failures "${failures} + 1")
  else()
    string(FIND "${output}" "${expected}" at)
    if(at EQUAL -1)
      message(SEND_ERROR "${name}: the configure stopped without \"${expected}\": ${output}")
      math(EXPR failures "${failures} + 1")
    endif()
  endif()
endforeach()
file(REMOVE_RECURSE "${SCRATCH}")
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} configure case(s) failed")
endif()
