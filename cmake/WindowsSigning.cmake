# Signing the Windows launchers with Debian's osslsigncode, when the build is given a certificate:
# a PKCS#12 file, or a certificate and its key. Sets TALVORIN_SIGNING and TALVORIN_OSSLSIGNCODE;
# TalvorinSignLauncher(UNSIGNED SIGNED) signs one made launcher. Included by cmake/WindowsBuild.cmake.

set(TALVORIN_SIGN_PKCS12 "" CACHE FILEPATH "PKCS#12 file with the code-signing certificate and its key: the launchers are signed")
set(TALVORIN_SIGN_CERTIFICATE "" CACHE FILEPATH "Code-signing certificate (and its chain), PEM or DER, with TALVORIN_SIGN_KEY: the launchers are signed")
set(TALVORIN_SIGN_KEY "" CACHE FILEPATH "Private key of TALVORIN_SIGN_CERTIFICATE")
set(TALVORIN_SIGN_PASSWORD_FILE "" CACHE FILEPATH "File whose first line is the password of the PKCS#12 file or of the key (empty: none)")
set(TALVORIN_SIGN_TIMESTAMP_URL "" CACHE STRING "RFC 3161 time-stamp server that counter-signs the signature (empty: none)")

# One of the two ways, with its files there, checked when the build is configured.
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

# TalvorinSignLauncher(UNSIGNED SIGNED): the command that signs a made launcher, its payload in,
# into SIGNED (cmake/SignLauncher.cmake). Stubs are never signed: a signature covers the whole
# image, and PackSetup make refuses a signed stub.
function(TalvorinSignLauncher UNSIGNED SIGNED)
  get_filename_component(name ${SIGNED} NAME)
  add_custom_command(
    OUTPUT ${SIGNED}
    COMMAND ${CMAKE_COMMAND} -DSIGNER=${TALVORIN_OSSLSIGNCODE} -DUNSIGNED=${UNSIGNED} -DSIGNED=${SIGNED}
            -DDESCRIPTION=${TALVORIN_PRODUCT_NAME} -DPKCS12=${TALVORIN_SIGN_PKCS12}
            -DCERTIFICATE=${TALVORIN_SIGN_CERTIFICATE} -DKEY=${TALVORIN_SIGN_KEY}
            -DPASSWORD_FILE=${TALVORIN_SIGN_PASSWORD_FILE} -DTIMESTAMP_URL=${TALVORIN_SIGN_TIMESTAMP_URL}
            -P ${PROJECT_SOURCE_DIR}/cmake/SignLauncher.cmake
    DEPENDS ${UNSIGNED} ${PROJECT_SOURCE_DIR}/cmake/SignLauncher.cmake ${TALVORIN_SIGN_PKCS12}
            ${TALVORIN_SIGN_CERTIFICATE} ${TALVORIN_SIGN_KEY} ${TALVORIN_SIGN_PASSWORD_FILE}
    COMMENT "Signing ${name}"
    VERBATIM)
endfunction()
