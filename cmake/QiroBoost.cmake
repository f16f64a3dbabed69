# Beast is header-only. The cross compiler must see Boost's headers but not the
# rest of the host's /usr/include, so we expose a folder that holds only a link
# to /usr/include/boost.
set(QIRO_BOOST_ROOT "/usr/include/boost" CACHE PATH "Boost headers (Debian's libboost1.81-dev)")
if(NOT EXISTS "${QIRO_BOOST_ROOT}/beast/http/parser.hpp")
  message(FATAL_ERROR "Boost.Beast headers not found under ${QIRO_BOOST_ROOT}; install libboost1.81-dev")
endif()
set(_qiro_boost_dir "${CMAKE_BINARY_DIR}/boost-include")
file(MAKE_DIRECTORY "${_qiro_boost_dir}")
file(CREATE_LINK "${QIRO_BOOST_ROOT}" "${_qiro_boost_dir}/boost" SYMBOLIC)
add_library(qiro_boost INTERFACE)
target_include_directories(qiro_boost SYSTEM INTERFACE "${_qiro_boost_dir}")
# Only the header-only parts of Beast are used: no Boost.System library to link.
target_compile_definitions(qiro_boost INTERFACE BOOST_ERROR_CODE_HEADER_ONLY BOOST_BEAST_USE_STD_STRING_VIEW)
