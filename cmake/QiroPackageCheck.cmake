# How the program checks a downloaded package before anything runs it. A
# build uses exactly one form:
#   signer form (the default): the package's Authenticode signature must be
#     intact, chain to a trusted root and name QIRO_PACKAGE_SIGNER as its
#     subject common name; one build accepts every later release.
#   digest form: the package's SHA-256 must be QIRO_PACKAGE_SHA256; every
#     release needs a new build.
include("${CMAKE_CURRENT_LIST_DIR}/QiroSha256.cmake")

# The publisher of the demo packages that this tree signs for its tests and
# its demo (see tools/pki); the default build expects it.
set(QIRO_DEMO_PUBLISHER "キロプラコル デモ配布元")

# qiro_package_check_form(SIGNER SHA256 OUT_FORM OUT_VALUE)
# OUT_FORM is "signer" or "digest"; OUT_VALUE the publisher's name or the
# normalised digest. Configuration stops with a message on a bad combination.
function(qiro_package_check_form signer sha256 out_form out_value)
  string(STRIP "${sha256}" sha256)
  if(NOT signer STREQUAL "" AND NOT sha256 STREQUAL "")
    message(FATAL_ERROR
      "QIRO_PACKAGE_SIGNER and QIRO_PACKAGE_SHA256 are both set; a build checks packages in exactly one way. "
      "Keep QIRO_PACKAGE_SIGNER (the publisher's certificate name: every later release passes) "
      "or QIRO_PACKAGE_SHA256 (one package's digest: each release needs a new build), and set the other to \"\".")
  endif()
  if(NOT sha256 STREQUAL "")
    qiro_normalize_sha256(digest "${sha256}" QIRO_PACKAGE_SHA256)
    set(${out_form} "digest" PARENT_SCOPE)
    set(${out_value} "${digest}" PARENT_SCOPE)
    return()
  endif()
  if(signer STREQUAL "")
    set(signer "${QIRO_DEMO_PUBLISHER}")
  endif()
  # The name goes into a C++ string literal and is compared exactly with the
  # certificate's: no line breaks or other control characters, no edge spaces.
  set(controls "")
  foreach(code RANGE 1 31)
    string(ASCII ${code} character)
    string(APPEND controls "${character}")
  endforeach()
  string(ASCII 127 delete)
  if(signer MATCHES "[${controls}${delete}]")
    message(FATAL_ERROR "QIRO_PACKAGE_SIGNER must not contain control characters; got '${signer}'")
  endif()
  string(STRIP "${signer}" stripped)
  if(NOT stripped STREQUAL signer)
    message(FATAL_ERROR "QIRO_PACKAGE_SIGNER must not start or end with a space; got '${signer}'")
  endif()
  set(${out_form} "signer" PARENT_SCOPE)
  set(${out_value} "${signer}" PARENT_SCOPE)
endfunction()

# qiro_c_string_literal(OUT VALUE): VALUE as the inside of a C++ "..." literal.
function(qiro_c_string_literal out value)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

# qiro_product_id_check(VALUE): the product id that a package's release
# manifest must name. Configuration stops unless it is 1 to 64 ASCII letters,
# digits, '.', '_' or '-', starting with a letter or a digit.
function(qiro_product_id_check value)
  string(LENGTH "${value}" length)
  if(NOT value MATCHES "^[A-Za-z0-9][A-Za-z0-9._-]*$" OR length GREATER 64)
    message(FATAL_ERROR "QIRO_PRODUCT_ID must be 1 to 64 letters, digits, '.', '_' or '-' (a letter or digit first); got '${value}'")
  endif()
endfunction()

# qiro_ca_pins_check(PINS FORM OUT): OUT is PINS (a list of SHA-256
# fingerprints of CA certificates, separated by ';' or ',') in lower case,
# joined by commas; empty for none. Pins belong to the signer form only.
function(qiro_ca_pins_check pins form out)
  string(REPLACE "," ";" pins "${pins}")
  set(normalized "")
  foreach(pin IN LISTS pins)
    string(STRIP "${pin}" pin)
    if(pin STREQUAL "")
      continue()
    endif()
    qiro_normalize_sha256(digest "${pin}" "each of QIRO_PACKAGE_CA_PINS")
    list(APPEND normalized "${digest}")
  endforeach()
  if(normalized AND NOT form STREQUAL "signer")
    message(FATAL_ERROR "QIRO_PACKAGE_CA_PINS names CAs of the signer form; the digest form (QIRO_PACKAGE_SHA256) has no signer to pin")
  endif()
  string(REPLACE ";" "," normalized "${normalized}")
  set(${out} "${normalized}" PARENT_SCOPE)
endfunction()
