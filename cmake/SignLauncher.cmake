# Signs a finished launcher, its payload in, with osslsigncode: an Authenticode signature over
# SHA-256, from a PKCS#12 file or a certificate and its key, counter-signed by an RFC 3161
# time-stamp server when one is named. Where SOURCE_DATE_EPOCH is set, it is the signing time that
# the signature states, so that the same key signs the same launcher into the same bytes.
# Run with -DSIGNER=osslsigncode -DUNSIGNED=… -DSIGNED=… -DDESCRIPTION=… and -DPKCS12=… or
# -DCERTIFICATE=… -DKEY=…, optionally -DPASSWORD_FILE=… -DTIMESTAMP_URL=…, then -P.
set(arguments sign -h sha256 -n ${DESCRIPTION})
if(PKCS12)
  list(APPEND arguments -pkcs12 ${PKCS12})
else()
  list(APPEND arguments -certs ${CERTIFICATE} -key ${KEY})
endif()
if(PASSWORD_FILE)
  list(APPEND arguments -readpass ${PASSWORD_FILE})
endif()
if(TIMESTAMP_URL)
  list(APPEND arguments -ts ${TIMESTAMP_URL})
endif()
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  list(APPEND arguments -time $ENV{SOURCE_DATE_EPOCH})
endif()

# Written beside the target and renamed, so that a failed signing leaves no launcher behind that
# the next build would take for finished.
set(partial ${SIGNED}.partial)
file(REMOVE ${SIGNED} ${partial})
execute_process(COMMAND ${SIGNER} ${arguments} -in ${UNSIGNED} -out ${partial}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  file(REMOVE ${partial})
  message(FATAL_ERROR "osslsigncode could not sign ${UNSIGNED}:\n${output}")
endif()
file(RENAME ${partial} ${SIGNED})
file(SIZE ${UNSIGNED} unsigned_size)
file(SIZE ${SIGNED} signed_size)
math(EXPR signature_size "${signed_size} - ${unsigned_size}")
get_filename_component(name ${SIGNED} NAME)
message("Signed ${name}: ${signed_size} bytes (signature ${signature_size})")
