# The two files a launcher is built around, SETUP_PROGRAM and SETUP_PACKAGE: both or neither (the
# demo's). Checked when the build is configured, so that a wrong path is said in these words now
# rather than by make, halfway through the build.
if(SETUP_PACKAGE AND NOT SETUP_PROGRAM)
  message(FATAL_ERROR "SETUP_PACKAGE needs SETUP_PROGRAM too")
endif()
if(SETUP_PROGRAM AND NOT SETUP_PACKAGE)
  message(FATAL_ERROR "SETUP_PROGRAM needs SETUP_PACKAGE too")
endif()

foreach(input SETUP_PROGRAM SETUP_PACKAGE)
  set(path "${${input}}")
  if(NOT path)
    continue()
  endif()
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "${input} names ${path}, which does not exist")
  endif()
  if(IS_DIRECTORY "${path}")
    message(FATAL_ERROR "${input} names ${path}, which is a folder, not a file")
  endif()
  # A read tells what a permission test cannot: the file may be readable by its mode and still
  # not be read (a file system's own refusal), or be read by this user whatever its mode.
  execute_process(COMMAND ${CMAKE_COMMAND} -E cat "${path}" OUTPUT_QUIET ERROR_QUIET RESULT_VARIABLE unreadable)
  if(unreadable)
    message(FATAL_ERROR "${input} names ${path}, which cannot be read")
  endif()
endforeach()

if(SETUP_PROGRAM)
  file(SIZE "${SETUP_PROGRAM}" setup_size)
  if(setup_size EQUAL 0)
    message(FATAL_ERROR "SETUP_PROGRAM names ${SETUP_PROGRAM}, which is empty")
  endif()
endif()
