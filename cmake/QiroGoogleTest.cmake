# GoogleTest from Debian's sources, built for whichever target this tree builds.
set(QIRO_GTEST_SOURCE "/usr/src/googletest" CACHE PATH "GoogleTest sources (Debian's googletest package)")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
add_subdirectory("${QIRO_GTEST_SOURCE}" "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)
include(GoogleTest)

# Test code is compiled for a quick build rather than for speed: the
# libraries it tests keep the preset's optimisation, and the end-to-end
# cases run the release program itself. At -O3 the test sources took two
# thirds of a Windows build's compile time.
set(QIRO_TEST_COMPILE_OPTIONS -O0)
foreach(target IN ITEMS gtest gtest_main gmock gmock_main)
  target_compile_options(${target} PRIVATE ${QIRO_TEST_COMPILE_OPTIONS})
endforeach()

# Under Wine every process start costs about as much as a whole unit test,
# so there each test program runs all its tests in one process (one ctest
# test, its cases reported in gtest-results/NAME.xml); on the host every
# test is a ctest test of its own, run in parallel.
if(CMAKE_CROSSCOMPILING_EMULATOR)
  set(qiro_gtest_one_process_default ON)
else()
  set(qiro_gtest_one_process_default OFF)
endif()
option(QIRO_GTEST_ONE_PROCESS "Run each GoogleTest program as one ctest test" ${qiro_gtest_one_process_default})
set(QIRO_GTEST_RESULTS "${CMAKE_BINARY_DIR}/gtest-results")
# The whole program's limit in that mode: the slowest takes 15 s on two
# cores, and a case that hangs should not hold a run for long.
set(QIRO_GTEST_ONE_PROCESS_TIMEOUT 180)

# The Windows test programs have a main() of their own, under which a crash
# fails the run (see the source).
if(WIN32)
  add_library(qiro_gtest_main STATIC "${PROJECT_SOURCE_DIR}/tests/support/windows/gtest_main.cpp")
  target_link_libraries(qiro_gtest_main PUBLIC GTest::gtest PRIVATE qiro_options)
  set(qiro_gtest_main qiro_gtest_main)
else()
  set(qiro_gtest_main GTest::gtest_main)
endif()

# qiro_add_gtest(NAME SOURCES... [LIBS ...] [ENV ...] [TIMEOUT s] [LABELS ...] [PROPERTIES name value...])
# One executable; every test in it becomes its own ctest test, or the whole
# program one (QIRO_GTEST_ONE_PROCESS). TIMEOUT is each test's limit. Under
# the Windows build the tests run under Wine through the crosscompiling
# emulator.
function(qiro_add_gtest name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;ENV;LABELS;PROPERTIES" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 60)
  endif()
  add_executable(${name} ${ARG_SOURCES} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock ${qiro_gtest_main} qiro_options)
  target_compile_options(${name} PRIVATE ${QIRO_TEST_COMPILE_OPTIONS})
  set(props TIMEOUT ${ARG_TIMEOUT})
  if(ARG_ENV)
    list(APPEND props ENVIRONMENT "${ARG_ENV}")
  endif()
  if(ARG_LABELS)
    list(APPEND props LABELS "${ARG_LABELS}")
  endif()
  list(APPEND props ${ARG_PROPERTIES})
  if(QIRO_GTEST_ONE_PROCESS)
    set(results "${QIRO_GTEST_RESULTS}/${name}.xml")
    if(WIN32)
      set(results "Z:${results}")  # the Linux path as Wine names it
    endif()
    add_test(NAME ${name} COMMAND ${name} "--gtest_output=xml:${results}")
    set_tests_properties(${name} PROPERTIES ${props} TIMEOUT ${QIRO_GTEST_ONE_PROCESS_TIMEOUT})
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
      PROPERTIES ${props})
  endif()
endfunction()
