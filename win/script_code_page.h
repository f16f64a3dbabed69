#pragma once
#include <cstdint>

#include "logic/os_services.h"

namespace qiro::win {

// The code page a new console starts with, which is what cmd.exe reads a
// batch file in.
std::uint32_t oem_code_page() noexcept;

// Script text to bytes in one Windows code page.
class WinScriptCodePage final : public ScriptCodePage {
 public:
  explicit WinScriptCodePage(std::uint32_t code_page) noexcept : code_page_(code_page) {}

  std::uint32_t code_page() const override { return code_page_; }
  // Best fit allowed; nullopt when the conversion fails or a character had to
  // be replaced by the code page's default character.
  std::optional<std::string> encode(const Text& text) const override;
  // No best fit, no default character, and the bytes read back give `text`.
  bool represents_exactly(const Text& text) const override;

 private:
  std::uint32_t code_page_;
};

}  // namespace qiro::win
