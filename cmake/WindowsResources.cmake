# The Windows launchers' resources: the icon, the application manifest and the version
# information, with the settings that a vendor gives them. Sets TALVORIN_LAUNCHER_RESOURCES.
# Included by cmake/WindowsBuild.cmake.

set(TALVORIN_PRODUCT_NAME "Talvorin Setup" CACHE STRING "Product name in the launcher's version information")
set(TALVORIN_PRODUCT_VERSION "1.0.0" CACHE STRING
    "Version in the launcher's version information: one to four numbers (0 to 65535) with dots between")
set(TALVORIN_FILE_DESCRIPTION "" CACHE STRING "File description in the version information (empty: the product name)")
set(TALVORIN_COMPANY_NAME "" CACHE STRING "Company name in the version information (empty: none)")
set(TALVORIN_COPYRIGHT "" CACHE STRING "Copyright notice in the version information (empty: none)")
set(TALVORIN_EXECUTION_LEVEL "" CACHE STRING
    "Execution level that the manifest requests: asInvoker, highestAvailable, requireAdministrator, or empty for none")
set_property(CACHE TALVORIN_EXECUTION_LEVEL PROPERTY STRINGS "" asInvoker highestAvailable requireAdministrator)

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
