# cmake -P package_check_test.cmake
# The package check settings: which form each combination gives, and the
# combinations that stop the configuration with a message.
cmake_policy(VERSION 3.25)
set(one "${CMAKE_CURRENT_LIST_DIR}/package_check_one.cmake")
set(digest "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD")

# expect(NAME SIGNER SHA256 EXIT_OK REGEX [PINS pins] [PRODUCT id])
function(expect name signer sha256 should_pass regex)
  cmake_parse_arguments(ARG "" "PINS;PRODUCT" "" ${ARGN})
  # PRODUCT "" gives an empty id; no PRODUCT at all the default.
  list(FIND ARGN PRODUCT product_given)
  if(product_given EQUAL -1)
    set(ARG_PRODUCT "qiro_plakor")
  endif()
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env "QIRO_TEST_SIGNER=${signer}" "QIRO_TEST_SHA256=${sha256}"
                          "QIRO_TEST_PINS=${ARG_PINS}" "QIRO_TEST_PRODUCT=${ARG_PRODUCT}"
                          "${CMAKE_COMMAND}" -P "${one}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(text "${out}${err}")
  if(should_pass AND NOT status EQUAL 0)
    message(SEND_ERROR "${name}: configuration stopped: ${text}")
  elseif(NOT should_pass AND status EQUAL 0)
    message(SEND_ERROR "${name}: configuration went on: ${text}")
  elseif(NOT text MATCHES "${regex}")
    message(SEND_ERROR "${name}: output does not match '${regex}': ${text}")
  else()
    message(STATUS "${name}: ok")
  endif()
endfunction()

expect(default_is_the_demo_publisher "" "" TRUE "FORM=signer VALUE=キロプラコル デモ配布元")
expect(named_publisher "Qiro KK" "" TRUE "FORM=signer VALUE=Qiro KK")
expect(digest_form "" "${digest}" TRUE "FORM=digest VALUE=ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad")
expect(both_forms_stop "Qiro KK" "${digest}" FALSE "are both set")
expect(short_digest_stops "" "ba7816bf" FALSE "must be exactly 64")
expect(publisher_with_a_trailing_space_stops "Qiro KK " "" FALSE "must not start or end")
expect(line_break_stops "Qiro\nKK" "" FALSE "must not contain control")
expect(quotes_are_escaped_for_the_header "Qiro \"KK\" \\ Co" "" TRUE "LITERAL=Qiro \\\\\"KK\\\\\" \\\\\\\\ Co")


# The product id and the CA pins.
set(pin_a "AA${digest}")
string(SUBSTRING "${pin_a}" 0 64 pin_a)
expect(default_product "" "" TRUE "PINS= PRODUCT=qiro_plakor")
expect(other_product_id "" "" TRUE "PRODUCT=Other.product-2_b" PRODUCT "Other.product-2_b")
expect(empty_product_id_stops "" "" FALSE "QIRO_PRODUCT_ID must be" PRODUCT "")
expect(product_id_with_a_space_stops "" "" FALSE "QIRO_PRODUCT_ID must be" PRODUCT "qiro plakor")
expect(product_id_starting_with_a_dot_stops "" "" FALSE "QIRO_PRODUCT_ID must be" PRODUCT ".qiro")
expect(product_id_of_64_characters "" "" TRUE "PRODUCT=pppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppp"
       PRODUCT "pppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppp")
expect(product_id_of_65_characters_stops "" "" FALSE "QIRO_PRODUCT_ID must be"
       PRODUCT "ppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppp")
expect(one_pin_lower_cased "" "" TRUE "PINS=ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad "
       PINS "${digest}")
expect(two_pins "" "" TRUE "PINS=aaba7816[0-9a-f]+,ba7816bf[0-9a-f]+ "
       PINS "${pin_a},${digest}")
expect(short_pin_stops "" "" FALSE "each of QIRO_PACKAGE_CA_PINS must be exactly 64" PINS "ba7816bf")
expect(pins_with_the_digest_form_stop "" "${digest}" FALSE "has no signer to pin" PINS "${digest}")
