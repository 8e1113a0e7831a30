# Packing a setup program and its package file, and building a launcher around the packet.

# The packer and the demo package maker run on the build machine. A native build builds them. A
# cross build may be told where a native build keeps them (TALVORIN_HOST_TOOLS: the native build
# folder itself, or a folder that holds both); otherwise it builds them itself, with the build
# machine's own compilers, in its folder host-tools.
set(TALVORIN_HOST_TOOLS "" CACHE PATH "Native build folder (or a folder) with PackSetup and MakeDemoPackage")

if(CMAKE_CROSSCOMPILING AND NOT TALVORIN_HOST_TOOLS)
  include(ExternalProject)
  set(TALVORIN_HOST_TOOLS_BUILD ${CMAKE_BINARY_DIR}/host-tools)
  # This project again, configured for the build machine (no toolchain file), and only the two
  # tools built; each build of the cross build brings them up to date with the sources.
  ExternalProject_Add(TalvorinHostTools
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${TALVORIN_HOST_TOOLS_BUILD}
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DTALVORIN_TESTS=OFF
               -DCMAKE_RUNTIME_OUTPUT_DIRECTORY=${TALVORIN_HOST_TOOLS_BUILD}/bin
    BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target PackSetup MakeDemoPackage
    BUILD_ALWAYS TRUE
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS ${TALVORIN_HOST_TOOLS_BUILD}/bin/PackSetup ${TALVORIN_HOST_TOOLS_BUILD}/bin/MakeDemoPackage)
endif()

# TalvorinHostTool(VAR NAME): the command and the target to depend on for a host tool.
function(TalvorinHostTool VAR NAME)
  if(TALVORIN_HOST_TOOLS)
    find_program(host_tool_${NAME} ${NAME} PATHS ${TALVORIN_HOST_TOOLS} PATH_SUFFIXES tools demo
                 NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
    set(${VAR} ${host_tool_${NAME}} PARENT_SCOPE)
    set(${VAR}_TARGET "" PARENT_SCOPE)
  elseif(CMAKE_CROSSCOMPILING)
    set(${VAR} ${TALVORIN_HOST_TOOLS_BUILD}/bin/${NAME} PARENT_SCOPE)
    set(${VAR}_TARGET TalvorinHostTools ${TALVORIN_HOST_TOOLS_BUILD}/bin/${NAME} PARENT_SCOPE)
  else()
    set(${VAR} $<TARGET_FILE:${NAME}> PARENT_SCOPE)
    set(${VAR}_TARGET ${NAME} PARENT_SCOPE)
  endif()
endfunction()

# TalvorinPackPayload(NAME SETUP PACKAGE [TARGETS…]): packs the two files into
# ${CMAKE_BINARY_DIR}/payloads/NAME/Setup.packet with its sizes header beside it; TARGETS are
# the targets that make the two files, if any.
function(TalvorinPackPayload NAME SETUP PACKAGE)
  set(dir ${CMAKE_BINARY_DIR}/payloads/${NAME})
  TalvorinHostTool(packer PackSetup)
  add_custom_command(
    OUTPUT ${dir}/Setup.packet ${dir}/SetupDataSizes.h
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${packer} pack ${SETUP} ${PACKAGE} -o ${dir}/Setup.packet --header ${dir}/SetupDataSizes.h
    DEPENDS ${SETUP} ${PACKAGE} ${packer_TARGET} ${ARGN}
    COMMENT "Packing ${NAME}"
    VERBATIM)
endfunction()

# TalvorinPayloadFiles(NAME): the packet and sizes header that TalvorinPackPayload(NAME …) makes.
function(TalvorinPayloadFiles NAME)
  set(${NAME}_PACKET ${CMAKE_BINARY_DIR}/payloads/${NAME}/Setup.packet PARENT_SCOPE)
  set(${NAME}_SIZES ${CMAKE_BINARY_DIR}/payloads/${NAME}/SetupDataSizes.h PARENT_SCOPE)
endfunction()

# AddTalvorinPayload(NAME PACKET SIZES_HEADER ZLIB_IMAGE): an object library that holds the two
# stored items and their size constants (a POSIX launcher; a Windows launcher is made from a stub,
# cmake/WindowsBuild.cmake).
function(AddTalvorinPayload NAME PACKET SIZES_HEADER ZLIB_IMAGE)
  set(dir ${CMAKE_BINARY_DIR}/payloads/${NAME})
  set(TALVORIN_STUB 0)
  configure_file(${PROJECT_SOURCE_DIR}/payload/EmbeddedItems.S.in ${dir}/EmbeddedItems.S @ONLY)
  set_source_files_properties(${dir}/EmbeddedItems.S PROPERTIES
    OBJECT_DEPENDS "${PACKET};${SIZES_HEADER};${ZLIB_IMAGE}")
  add_library(${NAME} OBJECT ${dir}/EmbeddedItems.S ${PACKET} ${SIZES_HEADER})
endfunction()

# AddTalvorinLauncher(TARGET PAYLOAD): the launcher executable around a payload object library.
function(AddTalvorinLauncher TARGET PAYLOAD)
  if(WIN32)
    message(FATAL_ERROR "${TARGET}: a Windows launcher is made from a stub (TalvorinMakeLauncher)")
  endif()
  add_executable(${TARGET} WIN32 ${TALVORIN_ENTRY_SOURCE})
  target_link_libraries(${TARGET} PRIVATE ${PAYLOAD} TalvorinSequence TalvorinLauncherMemoryStop)
endfunction()
