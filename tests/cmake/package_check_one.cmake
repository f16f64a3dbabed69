# QIRO_TEST_SIGNER=... QIRO_TEST_SHA256=... [QIRO_TEST_PINS=... QIRO_TEST_PRODUCT=...] cmake -P package_check_one.cmake
# Prints "FORM=<form> VALUE=<value> LITERAL=<literal> PINS=<pins> PRODUCT=<id>" for one combination of the settings.
include("${CMAKE_CURRENT_LIST_DIR}/../../cmake/QiroPackageCheck.cmake")
# From the environment: -D would strip the edge spaces that a case tries.
qiro_package_check_form("$ENV{QIRO_TEST_SIGNER}" "$ENV{QIRO_TEST_SHA256}" form value)
qiro_c_string_literal(literal "${value}")
qiro_ca_pins_check("$ENV{QIRO_TEST_PINS}" "${form}" pins)
set(product "$ENV{QIRO_TEST_PRODUCT}")
if(NOT DEFINED ENV{QIRO_TEST_PRODUCT})
  set(product "qiro_plakor")
endif()
qiro_product_id_check("${product}")
message("FORM=${form} VALUE=${value} LITERAL=${literal} PINS=${pins} PRODUCT=${product}")
