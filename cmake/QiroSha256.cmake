# qiro_normalize_sha256(OUT VALUE WHAT): OUT is VALUE in lower case when it
# is a SHA-256 in hex (64 digits); otherwise configuration stops with a
# message naming WHAT.
function(qiro_normalize_sha256 out value what)
  string(STRIP "${value}" digest)
  string(TOLOWER "${digest}" digest)
  string(LENGTH "${digest}" length)
  if(NOT digest MATCHES "^[0-9a-f]+$" OR NOT length EQUAL 64)
    message(FATAL_ERROR "${what} must be exactly 64 hexadecimal digits (a SHA-256); got '${value}'")
  endif()
  set(${out} "${digest}" PARENT_SCOPE)
endfunction()
