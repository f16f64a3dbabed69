# Validates the build settings and turns them into a generated header.
if(NOT QIRO_DIST_HOST MATCHES "^[A-Za-z0-9.-]+(:[0-9]+)?$")
  message(FATAL_ERROR "QIRO_DIST_HOST must be a host name or IPv4 address, optionally with :port; got '${QIRO_DIST_HOST}'")
endif()
if(QIRO_DIST_HOST MATCHES ":([0-9]+)$")
  if(CMAKE_MATCH_1 LESS 1 OR CMAKE_MATCH_1 GREATER 65535)
    message(FATAL_ERROR "QIRO_DIST_HOST: port ${CMAKE_MATCH_1} is out of range")
  endif()
endif()

# The package digest: a release build names the published package's digest;
# the default build expects the demo package that this tree builds, whose
# digest is known only once it is built, so it reaches the program through a
# header generated at build time.
include(QiroSha256)
set(QIRO_PACKAGE_DIGEST_FROM_DEMO OFF)
set(_qiro_sha "${QIRO_PACKAGE_SHA256}")
if(_qiro_sha STREQUAL "")
  if(WIN32 AND EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/tools/package/CMakeLists.txt")
    set(QIRO_PACKAGE_DIGEST_FROM_DEMO ON)
  endif()
  # The host build never downloads a real package; its tests name their own digests.
  set(_qiro_sha "0000000000000000000000000000000000000000000000000000000000000000")
endif()
qiro_normalize_sha256(_qiro_sha "${_qiro_sha}" QIRO_PACKAGE_SHA256)

set(_qiro_generated "${CMAKE_BINARY_DIR}/generated")
if(QIRO_PACKAGE_DIGEST_FROM_DEMO)
  set(QIRO_PACKAGE_DIGEST_DEFINITION "#include \"demo_package_digest.h\"")
else()
  set(QIRO_PACKAGE_DIGEST_DEFINITION "inline constexpr char kPackageSha256[] = \"${_qiro_sha}\";")
endif()
configure_file("${CMAKE_CURRENT_SOURCE_DIR}/cmake/build_settings.h.in"
               "${_qiro_generated}/build_settings.h" @ONLY)
add_library(qiro_build_settings INTERFACE)
target_include_directories(qiro_build_settings INTERFACE "${_qiro_generated}")

# Called once the demo package target exists (see the top-level CMakeLists.txt).
function(qiro_digest_from_demo_package package_target digest_file)
  add_custom_command(
    OUTPUT "${_qiro_generated}/demo_package_digest.h"
    COMMAND ${CMAKE_COMMAND} -DDIGEST_FILE=${digest_file}
            -DOUTPUT=${_qiro_generated}/demo_package_digest.h
            -P "${PROJECT_SOURCE_DIR}/cmake/WriteDigestHeader.cmake"
    DEPENDS "${digest_file}" ${package_target} "${PROJECT_SOURCE_DIR}/cmake/WriteDigestHeader.cmake"
            "${PROJECT_SOURCE_DIR}/cmake/QiroSha256.cmake"
    COMMENT "Recording the demo package's digest")
  add_custom_target(qiro_package_digest DEPENDS "${_qiro_generated}/demo_package_digest.h")
endfunction()
