# The Windows builds (mingw-w64): a GUI program that needs nothing but system DLLs, built small and
# reproducibly, with a manifest and version information, signed when the build is given a
# certificate. Included by cmake/Platform.cmake when the target is Windows.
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

# ---------------------------------------------------------------------------------------------
# What a vendor sets: the version information that Explorer shows, the execution level that the
# manifest asks for, and the certificate that signs the launchers.

set(TALVORIN_PRODUCT_NAME "Talvorin Setup" CACHE STRING "Product name in the launcher's version information")
set(TALVORIN_PRODUCT_VERSION "1.0.0" CACHE STRING
    "Version in the launcher's version information: one to four numbers (0 to 65535) with dots between")
set(TALVORIN_FILE_DESCRIPTION "" CACHE STRING "File description in the version information (empty: the product name)")
set(TALVORIN_COMPANY_NAME "" CACHE STRING "Company name in the version information (empty: none)")
set(TALVORIN_COPYRIGHT "" CACHE STRING "Copyright notice in the version information (empty: none)")
set(TALVORIN_EXECUTION_LEVEL "" CACHE STRING
    "Execution level that the manifest requests: asInvoker, highestAvailable, requireAdministrator, or empty for none")
set_property(CACHE TALVORIN_EXECUTION_LEVEL PROPERTY STRINGS "" asInvoker highestAvailable requireAdministrator)

set(TALVORIN_SIGN_PKCS12 "" CACHE FILEPATH "PKCS#12 file with the code-signing certificate and its key: the launchers are signed")
set(TALVORIN_SIGN_CERTIFICATE "" CACHE FILEPATH "Code-signing certificate (and its chain), PEM or DER, with TALVORIN_SIGN_KEY: the launchers are signed")
set(TALVORIN_SIGN_KEY "" CACHE FILEPATH "Private key of TALVORIN_SIGN_CERTIFICATE")
set(TALVORIN_SIGN_PASSWORD_FILE "" CACHE FILEPATH "File whose first line is the password of the PKCS#12 file or of the key (empty: none)")
set(TALVORIN_SIGN_TIMESTAMP_URL "" CACHE STRING "RFC 3161 time-stamp server that counter-signs the signature (empty: none)")

# Version information. The numbers go into the fixed part as four; the text as it was given.
if(NOT TALVORIN_PRODUCT_VERSION MATCHES "^[0-9]+(\\.[0-9]+)?(\\.[0-9]+)?(\\.[0-9]+)?$")
  message(FATAL_ERROR "TALVORIN_PRODUCT_VERSION '${TALVORIN_PRODUCT_VERSION}' is not one to four numbers with dots between")
endif()
string(REPLACE "." ";" version_numbers ${TALVORIN_PRODUCT_VERSION})
foreach(number IN LISTS version_numbers)
  if(number GREATER 65535)
    message(FATAL_ERROR "TALVORIN_PRODUCT_VERSION '${TALVORIN_PRODUCT_VERSION}': ${number} is more than 65535")
  endif()
endforeach()
list(LENGTH version_numbers count)
while(count LESS 4)
  list(APPEND version_numbers 0)
  math(EXPR count "${count} + 1")
endwhile()
list(JOIN version_numbers "," TALVORIN_VERSION_COMMAS)
list(JOIN version_numbers "." file_version)

# VersionString(OUT NAME VALUE): one VALUE line of a StringFileInfo block, with the resource
# script's escapes; nothing when VALUE is empty.
function(VersionString OUT NAME VALUE)
  if(VALUE STREQUAL "")
    return()
  endif()
  string(REPLACE "\\" "\\\\" VALUE "${VALUE}")
  string(REPLACE "\"" "\"\"" VALUE "${VALUE}")
  set(${OUT} "${${OUT}}            VALUE \"${NAME}\", \"${VALUE}\"\n" PARENT_SCOPE)
endfunction()
set(description "${TALVORIN_FILE_DESCRIPTION}")
if(description STREQUAL "")
  set(description "${TALVORIN_PRODUCT_NAME}")
endif()
set(TALVORIN_VERSION_STRINGS "")
VersionString(TALVORIN_VERSION_STRINGS CompanyName "${TALVORIN_COMPANY_NAME}")
VersionString(TALVORIN_VERSION_STRINGS FileDescription "${description}")
VersionString(TALVORIN_VERSION_STRINGS FileVersion "${file_version}")
VersionString(TALVORIN_VERSION_STRINGS LegalCopyright "${TALVORIN_COPYRIGHT}")
VersionString(TALVORIN_VERSION_STRINGS ProductName "${TALVORIN_PRODUCT_NAME}")
VersionString(TALVORIN_VERSION_STRINGS ProductVersion "${TALVORIN_PRODUCT_VERSION}")

# The manifest: supported systems from Vista on, per-monitor DPI awareness (the error box is drawn
# at the screen's own resolution), the current common controls for the box, and the execution
# level only when one is set. Without one, Windows decides as it always has (its installer
# detection elevates a program by its file name alone); a setup program that requires
# administrator rights can be started only by an elevated launcher.
set(TALVORIN_MANIFEST_TRUST_INFO "")
if(TALVORIN_EXECUTION_LEVEL)
  if(NOT TALVORIN_EXECUTION_LEVEL MATCHES "^(asInvoker|highestAvailable|requireAdministrator)$")
    message(FATAL_ERROR "TALVORIN_EXECUTION_LEVEL '${TALVORIN_EXECUTION_LEVEL}' is not asInvoker, highestAvailable or requireAdministrator")
  endif()
  set(TALVORIN_MANIFEST_TRUST_INFO
      "  <trustInfo xmlns=\"urn:schemas-microsoft-com:asm.v3\">\n    <security>\n      <requestedPrivileges>\n        <requestedExecutionLevel level=\"${TALVORIN_EXECUTION_LEVEL}\" uiAccess=\"false\"/>\n      </requestedPrivileges>\n    </security>\n  </trustInfo>\n")
endif()

set(resources ${CMAKE_BINARY_DIR}/launcher-resources)
set(TALVORIN_ICON_FILE ${PROJECT_SOURCE_DIR}/launcher/resources/Talvorin.ico)
set(TALVORIN_MANIFEST_FILE ${resources}/Launcher.manifest)
configure_file(${PROJECT_SOURCE_DIR}/launcher/resources/Launcher.manifest.in ${TALVORIN_MANIFEST_FILE} @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/launcher/resources/Launcher.rc.in ${resources}/Launcher.rc @ONLY)
set(TALVORIN_LAUNCHER_RESOURCES ${resources}/Launcher.rc)
set_source_files_properties(${TALVORIN_LAUNCHER_RESOURCES} PROPERTIES
  OBJECT_DEPENDS "${TALVORIN_ICON_FILE};${TALVORIN_MANIFEST_FILE}")

# Signing: a PKCS#12 file, or a certificate and its key.
set(TALVORIN_SIGNING OFF)
if(TALVORIN_SIGN_PKCS12 OR TALVORIN_SIGN_CERTIFICATE OR TALVORIN_SIGN_KEY)
  if(TALVORIN_SIGN_PKCS12 AND (TALVORIN_SIGN_CERTIFICATE OR TALVORIN_SIGN_KEY))
    message(FATAL_ERROR "Sign with TALVORIN_SIGN_PKCS12 or with TALVORIN_SIGN_CERTIFICATE and TALVORIN_SIGN_KEY, not both")
  endif()
  if(NOT TALVORIN_SIGN_PKCS12 AND NOT (TALVORIN_SIGN_CERTIFICATE AND TALVORIN_SIGN_KEY))
    message(FATAL_ERROR "TALVORIN_SIGN_CERTIFICATE and TALVORIN_SIGN_KEY go together")
  endif()
  foreach(file IN ITEMS ${TALVORIN_SIGN_PKCS12} ${TALVORIN_SIGN_CERTIFICATE} ${TALVORIN_SIGN_KEY} ${TALVORIN_SIGN_PASSWORD_FILE})
    if(NOT EXISTS ${file})
      message(FATAL_ERROR "Signing: no file ${file}")
    endif()
  endforeach()
  find_program(TALVORIN_OSSLSIGNCODE osslsigncode REQUIRED)
  set(TALVORIN_SIGNING ON)
  message(STATUS "Launchers are signed with ${TALVORIN_SIGN_PKCS12}${TALVORIN_SIGN_CERTIFICATE}")
endif()

# TalvorinWindowsLauncher(TARGET PAYLOAD): the launcher's link map beside it, its stub size (the
# program less the two stored items) printed by every build that takes it in, and its signature.
# A signed launcher is linked into unsigned/ and signed into the place where it would otherwise
# be linked.
function(TalvorinWindowsLauncher TARGET PAYLOAD)
  get_target_property(sizes ${PAYLOAD} TALVORIN_SIZES_HEADER)
  get_target_property(image ${PAYLOAD} TALVORIN_ZLIB_IMAGE)
  # The manifest names Vista as the oldest system; the header says so too. No data is imported
  # from a DLL without its import declaration, so the image needs no pseudo relocations, and
  # platform/WindowsEntry.cpp leaves out the start-up code that would apply them.
  target_link_options(${TARGET} PRIVATE -Wl,-Map=${CMAKE_CURRENT_BINARY_DIR}/${TARGET}.map
                      -Wl,--major-subsystem-version,6,--minor-subsystem-version,0 -Wl,--disable-auto-import)
  add_custom_target(${TARGET}StubSize ALL
    COMMAND ${CMAKE_COMMAND} -DLAUNCHER=$<TARGET_FILE:${TARGET}> -DSIZES_HEADER=${sizes} -DZLIB_IMAGE=${image}
            -P ${PROJECT_SOURCE_DIR}/cmake/WindowsStubSize.cmake
    VERBATIM)
  add_dependencies(${TARGET}StubSize ${TARGET})

  if(TALVORIN_SIGNING)
    set(signed ${CMAKE_CURRENT_BINARY_DIR}/${TARGET}${CMAKE_EXECUTABLE_SUFFIX})
    set_target_properties(${TARGET} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/unsigned)
    add_custom_command(
      OUTPUT ${signed}
      COMMAND ${CMAKE_COMMAND} -DSIGNER=${TALVORIN_OSSLSIGNCODE} -DUNSIGNED=$<TARGET_FILE:${TARGET}> -DSIGNED=${signed}
              -DDESCRIPTION=${TALVORIN_PRODUCT_NAME} -DPKCS12=${TALVORIN_SIGN_PKCS12}
              -DCERTIFICATE=${TALVORIN_SIGN_CERTIFICATE} -DKEY=${TALVORIN_SIGN_KEY}
              -DPASSWORD_FILE=${TALVORIN_SIGN_PASSWORD_FILE} -DTIMESTAMP_URL=${TALVORIN_SIGN_TIMESTAMP_URL}
              -P ${PROJECT_SOURCE_DIR}/cmake/SignLauncher.cmake
      DEPENDS ${TARGET} ${PROJECT_SOURCE_DIR}/cmake/SignLauncher.cmake ${TALVORIN_SIGN_PKCS12}
              ${TALVORIN_SIGN_CERTIFICATE} ${TALVORIN_SIGN_KEY} ${TALVORIN_SIGN_PASSWORD_FILE}
      COMMENT "Signing ${TARGET}"
      VERBATIM)
    add_custom_target(${TARGET}Signature ALL DEPENDS ${signed})
  endif()
endfunction()
