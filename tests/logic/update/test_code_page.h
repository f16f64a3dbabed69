#pragma once
#include <cstdint>
#include <memory>

#include "logic/os_services.h"

namespace qiro::testing {

// The platform's conversion into a code page: glibc's iconv on Linux, the
// Windows conversion under Wine.
std::unique_ptr<ScriptCodePage> make_script_code_page(std::uint32_t code_page);

}  // namespace qiro::testing
