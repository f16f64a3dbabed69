/*
 * Gives tests a ScriptCodePage backed by the Windows implementation for the requested code page.
 */
#include "tests/logic/update/test_code_page.h"
#include "win/script_code_page.h"

namespace qiro::testing {

std::unique_ptr<ScriptCodePage> make_script_code_page(std::uint32_t code_page) {
  return std::make_unique<win::WinScriptCodePage>(code_page);
}

}  // namespace qiro::testing
