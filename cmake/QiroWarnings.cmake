# Common compile options for our own targets (not for third-party code).
add_library(qiro_options INTERFACE)
# Warnings are errors in every preset, so that a build that passes is clean
# (QIRO_WARNINGS_AS_ERRORS=OFF lets a local build go on past them).
option(QIRO_WARNINGS_AS_ERRORS "Treat compiler warnings in our own code as errors" ON)
target_compile_options(qiro_options INTERFACE
  -Wall -Wextra -Werror=return-type -Wno-missing-field-initializers $<$<BOOL:${QIRO_WARNINGS_AS_ERRORS}>:-Werror>)
if(QIRO_WARNINGS_AS_ERRORS AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # GCC 12 reports these from deep inside libstdc++'s inlined string and
  # optional code at -O2/-O3 where no overlap, overrun or uninitialised read
  # exists (GCC bugs 105329, 105651, 107138); they stay visible as warnings.
  target_compile_options(qiro_options INTERFACE
    -Wno-error=restrict -Wno-error=array-bounds -Wno-error=stringop-overflow -Wno-error=maybe-uninitialized)
endif()
if(WIN32)
  # Unicode Win32 APIs everywhere; no min/max macros from <windows.h>.
  target_compile_definitions(qiro_options INTERFACE UNICODE _UNICODE NOMINMAX
    WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0A00 WINVER=0x0A00)
  target_link_options(qiro_options INTERFACE -static -static-libgcc -static-libstdc++)
endif()
if(QIRO_SANITIZE AND NOT WIN32)
  target_compile_options(qiro_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
    -fno-sanitize-recover=undefined)
  target_link_options(qiro_options INTERFACE -fsanitize=address,undefined)
endif()
