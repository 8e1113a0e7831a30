# The Windows builds (mingw-w64): the stub, a GUI program that needs nothing but system DLLs, built
# small and reproducibly, with a manifest and version information; and the launchers that
# PackSetup make makes from it, signed when the build is given a certificate. Included by
# cmake/Platform.cmake when the target is Windows.
enable_language(RC)

# The C++ runtime is linked in, so that the program starts on a machine without mingw's DLLs.
add_link_options(-static)

# Small: size-tuned code, one section per function and object so that the linker can drop what
# nothing calls, link-time optimisation across the launcher's libraries, no symbols in the image.
set(release_build $<NOT:$<CONFIG:Debug>>)
set(compiled $<COMPILE_LANGUAGE:C,CXX>)
add_compile_options("$<${compiled}:-ffunction-sections;-fdata-sections>"
                    "$<$<AND:${compiled},${release_build}>:-Os;-flto>")
add_link_options(-Wl,--gc-sections "$<${release_build}:-flto;-s>")

# Reproducible: the linker writes no time stamp into an image's headers, and no folder of the
# source tree or of the build reaches the objects (__FILE__, debug records).
add_link_options(-Wl,--no-insert-timestamp)
add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX,ASM>:-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=;-ffile-prefix-map=${CMAKE_BINARY_DIR}/=>")

# libstdc++ declares std::string's members as instantiated in the library for C++17 and earlier,
# and the library object that holds them all stays whole in an i686 image: its linker keeps every
# DWARF unwind record, and with each one the function it describes. From C++20 on the members are
# instantiated where they are used, and only those come along (some 29 KiB less).
set(CMAKE_CXX_STANDARD 20)

include(${CMAKE_CURRENT_LIST_DIR}/WindowsResources.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/WindowsSigning.cmake)

# AddTalvorinStub(TARGET ZLIB_IMAGE): a stub, the launcher without a payload: the sequence, the
# entry point, the resources, the zlib image it carries and the stub's mark, which tells PackSetup
# make which version of the packet section it reads. Its link map beside it; every build that
# takes it in prints its size (the file less the zlib image).
function(AddTalvorinStub TARGET ZLIB_IMAGE)
  set(dir ${CMAKE_BINARY_DIR}/stubs/${TARGET})
  set(TALVORIN_STUB 1)
  configure_file(${PROJECT_SOURCE_DIR}/payload/EmbeddedItems.S.in ${dir}/EmbeddedItems.S @ONLY)
  set_source_files_properties(${dir}/EmbeddedItems.S PROPERTIES
    OBJECT_DEPENDS "${ZLIB_IMAGE};${PROJECT_SOURCE_DIR}/payload/PacketSectionVersion.h")
  add_executable(${TARGET} WIN32 ${TALVORIN_ENTRY_SOURCE} ${TALVORIN_LAUNCHER_RESOURCES} ${dir}/EmbeddedItems.S)
  target_include_directories(${TARGET} PRIVATE ${PROJECT_SOURCE_DIR}/payload)
  target_link_libraries(${TARGET} PRIVATE TalvorinSequence TalvorinLauncherMemoryStop)
  if(TARGET TalvorinZLibImage)
    add_dependencies(${TARGET} TalvorinZLibImage)
  endif()
  # The manifest names Vista as the oldest system; the header says so too. No data is imported
  # from a DLL without its import declaration, so the image needs no pseudo relocations, and
  # platform/WindowsEntry.cpp leaves out the start-up code that would apply them.
  target_link_options(${TARGET} PRIVATE -Wl,-Map=${CMAKE_CURRENT_BINARY_DIR}/${TARGET}.map
                      -Wl,--major-subsystem-version,6,--minor-subsystem-version,0 -Wl,--disable-auto-import)
  add_custom_target(${TARGET}Size ALL
    COMMAND ${CMAKE_COMMAND} -DSTUB=$<TARGET_FILE:${TARGET}> -DZLIB_IMAGE=${ZLIB_IMAGE}
            -P ${PROJECT_SOURCE_DIR}/cmake/WindowsStubSize.cmake
    VERBATIM)
  add_dependencies(${TARGET}Size ${TARGET})
endfunction()

# TalvorinMakeLauncher(NAME STUB SETUP PACKAGE [DEPENDS…]): NAME.exe in the current binary folder,
# made by PackSetup make from the stub target STUB around the two files; DEPENDS are the targets
# that make the two files, if any. Nothing but this command runs again when the payload changes.
# When the build signs, the launcher is made into unsigned/ and signed into NAME.exe.
function(TalvorinMakeLauncher NAME STUB SETUP PACKAGE)
  TalvorinHostTool(packer PackSetup)
  set(launcher ${CMAKE_CURRENT_BINARY_DIR}/${NAME}.exe)
  set(made ${launcher})
  if(TALVORIN_SIGNING)
    set(made ${CMAKE_CURRENT_BINARY_DIR}/unsigned/${NAME}.exe)
  endif()
  get_filename_component(made_dir ${made} DIRECTORY)
  add_custom_command(
    OUTPUT ${made}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${made_dir}
    COMMAND ${packer} make --stub $<TARGET_FILE:${STUB}> ${SETUP} ${PACKAGE} -o ${made}
    DEPENDS ${STUB} ${SETUP} ${PACKAGE} ${packer_TARGET} ${ARGN}
    COMMENT "Making ${NAME}.exe from the stub ${STUB}"
    VERBATIM)
  if(TALVORIN_SIGNING)
    TalvorinSignLauncher(${made} ${launcher})
  endif()
  add_custom_target(${NAME} ALL DEPENDS ${launcher})
endfunction()
