/*
 * Converts script text to the bytes of one code page and judges whether that loses anything. Both
 * public conversions go through to_code_page and differ in strictness: encode accepts best-fit
 * substitutes, while represents_exactly forbids them where the page allows that and then decodes
 * the bytes to compare.
 */
#include "win/script_code_page.h"

#include <windows.h>

#include <climits>
#include <string>

#include "win/wide_text.h"

namespace qiro::win {
namespace {

// Code pages for which WideCharToMultiByte accepts neither best-fit flags
// nor a used-default-character report (its documentation lists them).
bool takes_no_default_char_report(UINT code_page) {
  switch (code_page) {
    case 42:
    case 50220:
    case 50221:
    case 50222:
    case 50225:
    case 50227:
    case 50229:
    case 54936:
    case 65000:
    case 65001: return true;
    default: return code_page >= 57002 && code_page <= 57011;
  }
}

struct Conversion {
  bool ok = false;
  bool used_default = false;
  std::string bytes;
};

// The result stays not ok on every failure path; used_default means something only when ok is
// true.
Conversion to_code_page(UINT code_page, DWORD flags, const Text& text) {
  Conversion result;
  // The Windows call rejects a length of zero and returns 0 for failure, so empty text must
  // succeed here.
  if (text.empty()) {
    result.ok = true;
    return result;
  }
  if (text.size() > static_cast<std::size_t>(INT_MAX)) return result;
  const auto* wide = reinterpret_cast<const wchar_t*>(text.data());
  const int length = static_cast<int>(text.size());
  BOOL used_default = FALSE;
  // These pages fail the call if given a report pointer. With null, used_default stays false
  // whatever happens, so for them only the round trip shows a loss.
  BOOL* report = takes_no_default_char_report(code_page) ? nullptr : &used_default;
  const int needed = WideCharToMultiByte(code_page, flags, wide, length, nullptr, 0, nullptr, report);
  if (needed <= 0) return result;
  result.bytes.resize(static_cast<std::size_t>(needed));
  if (WideCharToMultiByte(code_page, flags, wide, length, result.bytes.data(), needed, nullptr, report) != needed) {
    return result;
  }
  result.ok = true;
  result.used_default = used_default != FALSE;
  return result;
}

std::optional<Text> from_code_page(UINT code_page, const std::string& bytes) {
  if (bytes.empty()) return Text();
  // The bytes come from to_code_page, which sized them with an int, so the cast cannot truncate.
  const int length = static_cast<int>(bytes.size());
  const int needed = MultiByteToWideChar(code_page, 0, bytes.data(), length, nullptr, 0);
  if (needed <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(needed), L'\0');
  if (MultiByteToWideChar(code_page, 0, bytes.data(), length, wide.data(), needed) != needed) {
    return std::nullopt;
  }
  return from_wide(wide);
}

// UTF-8 would silently turn a lone surrogate into U+FFFD; ask it to fail.
DWORD strict_flags(UINT code_page) { return code_page == CP_UTF8 ? WC_ERR_INVALID_CHARS : 0; }

}  // namespace

std::uint32_t oem_code_page() noexcept { return GetOEMCP(); }

std::optional<std::string> WinScriptCodePage::encode(const Text& text) const {
  Conversion conversion = to_code_page(code_page_, strict_flags(code_page_), text);
  if (!conversion.ok || conversion.used_default) return std::nullopt;
  return std::move(conversion.bytes);
}

bool WinScriptCodePage::represents_exactly(const Text& text) const {
  // Pages without a report also reject WC_NO_BEST_FIT_CHARS, which would fail every text. Example:
  // on page 1252, U+0100 best-fits to A, so encode returns "A"; with this flag it becomes the
  // default character and the answer is false.
  const DWORD flags = takes_no_default_char_report(code_page_) ? strict_flags(code_page_) : WC_NO_BEST_FIT_CHARS;
  const Conversion conversion = to_code_page(code_page_, flags, text);
  if (!conversion.ok || conversion.used_default) return false;
  // Reading the bytes back is the final word: it also catches code pages
  // that give no default-character report.
  const std::optional<Text> back = from_code_page(code_page_, conversion.bytes);
  return back && *back == text;
}

}  // namespace qiro::win
