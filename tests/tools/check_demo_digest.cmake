# cmake -DPACKAGE=... -DDIGEST_FILE=... -DRECORDED=... -P check_demo_digest.cmake
# The digest file written at build time must be the package's real SHA-256,
# and the recorded digest in the source tree must equal it.
file(SHA256 "${PACKAGE}" actual)
file(READ "${DIGEST_FILE}" written)
file(READ "${RECORDED}" recorded)
if(NOT written STREQUAL "${actual}\n")
  message(FATAL_ERROR "${DIGEST_FILE} holds '${written}', the package's SHA-256 is ${actual}")
endif()
if(NOT recorded STREQUAL "${actual}\n")
  message(FATAL_ERROR "${RECORDED} holds '${recorded}' but this build's demo package has SHA-256 ${actual}; "
                      "copy ${DIGEST_FILE} there")
endif()
message(STATUS "demo package SHA-256 ${actual}")
