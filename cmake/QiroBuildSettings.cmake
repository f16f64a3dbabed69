# Validates the build settings and turns them into a generated header.
if(NOT QIRO_DIST_HOST MATCHES "^[A-Za-z0-9.-]+(:[0-9]+)?$")
  message(FATAL_ERROR "QIRO_DIST_HOST must be a host name or IPv4 address, optionally with :port; got '${QIRO_DIST_HOST}'")
endif()
if(QIRO_DIST_HOST MATCHES ":([0-9]+)$")
  if(CMAKE_MATCH_1 LESS 1 OR CMAKE_MATCH_1 GREATER 65535)
    message(FATAL_ERROR "QIRO_DIST_HOST: port ${CMAKE_MATCH_1} is out of range")
  endif()
endif()

# Whole bytes, at most 18 digits: every such number fits a signed 64-bit
# file size.
string(LENGTH "${QIRO_MAX_PACKAGE_BYTES}" _qiro_max_package_digits)
if(NOT QIRO_MAX_PACKAGE_BYTES MATCHES "^[1-9][0-9]*$" OR _qiro_max_package_digits GREATER 18)
  message(FATAL_ERROR "QIRO_MAX_PACKAGE_BYTES must be a whole number of bytes from 1 to 18 digits; got '${QIRO_MAX_PACKAGE_BYTES}'")
endif()
message(STATUS "Largest package: ${QIRO_MAX_PACKAGE_BYTES} bytes")

include(QiroPackageCheck)
qiro_package_check_form("${QIRO_PACKAGE_SIGNER}" "${QIRO_PACKAGE_SHA256}" QIRO_PACKAGE_CHECK QIRO_PACKAGE_CHECK_VALUE)
message(STATUS "Package check: ${QIRO_PACKAGE_CHECK} form, expecting '${QIRO_PACKAGE_CHECK_VALUE}'")
if(QIRO_PACKAGE_CHECK STREQUAL "signer")
  set(QIRO_CHECK_BY_SIGNER true)
  qiro_c_string_literal(QIRO_PACKAGE_SIGNER_LITERAL "${QIRO_PACKAGE_CHECK_VALUE}")
  set(QIRO_PACKAGE_SHA256_LITERAL "")
else()
  set(QIRO_CHECK_BY_SIGNER false)
  set(QIRO_PACKAGE_SIGNER_LITERAL "")
  set(QIRO_PACKAGE_SHA256_LITERAL "${QIRO_PACKAGE_CHECK_VALUE}")
endif()

set(_qiro_generated "${CMAKE_BINARY_DIR}/generated")
configure_file("${CMAKE_CURRENT_SOURCE_DIR}/cmake/build_settings.h.in"
               "${_qiro_generated}/build_settings.h" @ONLY)
add_library(qiro_build_settings INTERFACE)
target_include_directories(qiro_build_settings INTERFACE "${_qiro_generated}")
