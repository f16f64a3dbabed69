# QIRO_TEST_SIGNER=... QIRO_TEST_SHA256=... cmake -P package_check_one.cmake
# Prints "FORM=<form> VALUE=<value>" for one combination of the settings.
include("${CMAKE_CURRENT_LIST_DIR}/../../cmake/QiroPackageCheck.cmake")
# From the environment: -D would strip the edge spaces that a case tries.
qiro_package_check_form("$ENV{QIRO_TEST_SIGNER}" "$ENV{QIRO_TEST_SHA256}" form value)
qiro_c_string_literal(literal "${value}")
message("FORM=${form} VALUE=${value} LITERAL=${literal}")
