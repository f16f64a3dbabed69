# cmake -DDIGEST_FILE=... -DOUTPUT=... -P WriteDigestHeader.cmake
# Turns a package's recorded SHA-256 into the header the program is built with.
include("${CMAKE_CURRENT_LIST_DIR}/QiroSha256.cmake")
file(STRINGS "${DIGEST_FILE}" digest LIMIT_COUNT 1)
qiro_normalize_sha256(digest "${digest}" "the digest in ${DIGEST_FILE}")
set(content "#pragma once\n// Generated at build time from the demo package; do not edit.\ninline constexpr char kPackageSha256[] = \"${digest}\";\n")
# Rewrite only on change, so the program is not rebuilt for nothing.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
  if(old STREQUAL content)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${content}")
