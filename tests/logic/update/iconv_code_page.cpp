// Host stand-in for the Windows conversion. Of the best-fit tables it knows
// only the entry the tested texts meet (the ideographic space, which Windows
// writes as a plain space where the code page lacks it); any other character
// the code page lacks makes encode() fail.
#include <iconv.h>

#include <cerrno>
#include <stdexcept>
#include <string>

#include "tests/logic/update/test_code_page.h"

namespace qiro::testing {
namespace {

class IconvDescriptor {
 public:
  IconvDescriptor(const char* to, const char* from) : descriptor_(iconv_open(to, from)) {
    if (descriptor_ == reinterpret_cast<iconv_t>(-1)) {
      throw std::runtime_error(std::string("iconv cannot convert ") + from + " to " + to);
    }
  }
  ~IconvDescriptor() { iconv_close(descriptor_); }
  IconvDescriptor(const IconvDescriptor&) = delete;
  IconvDescriptor& operator=(const IconvDescriptor&) = delete;

  // The whole input converted, or nullopt at the first character that has no
  // counterpart in the target.
  std::optional<std::string> convert(const std::string& input) {
    std::string output(input.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(input.data());
    std::size_t in_left = input.size();
    char* out = output.data();
    std::size_t out_left = output.size();
    if (iconv(descriptor_, &in, &in_left, &out, &out_left) == static_cast<std::size_t>(-1)) {
      return std::nullopt;
    }
    output.resize(output.size() - out_left);
    return output;
  }

 private:
  iconv_t descriptor_;
};

std::string as_utf16le(const Text& text) {
  std::string bytes;
  for (const char16_t c : text) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  return bytes;
}

const char* iconv_name(std::uint32_t code_page) {
  switch (code_page) {
    case 932: return "CP932";
    case 850: return "CP850";
    case 65001: return "UTF-8";
  }
  throw std::invalid_argument("no iconv name for code page " + std::to_string(code_page));
}

class IconvScriptCodePage final : public ScriptCodePage {
 public:
  explicit IconvScriptCodePage(std::uint32_t code_page) : code_page_(code_page), name_(iconv_name(code_page)) {}

  std::uint32_t code_page() const override { return code_page_; }

  std::optional<std::string> encode(const Text& text) const override {
    if (std::optional<std::string> exact = encode_exactly(text)) return exact;
    Text best_fit = text;
    for (char16_t& c : best_fit) {
      if (c == u'\u3000') c = u' ';
    }
    return encode_exactly(best_fit);
  }

  bool represents_exactly(const Text& text) const override {
    const std::optional<std::string> bytes = encode_exactly(text);
    if (!bytes) return false;
    IconvDescriptor back("UTF-16LE", name_);
    const std::optional<std::string> round_trip = back.convert(*bytes);
    return round_trip && *round_trip == as_utf16le(text);
  }

 private:
  std::optional<std::string> encode_exactly(const Text& text) const {
    IconvDescriptor to_code_page(name_, "UTF-16LE");
    return to_code_page.convert(as_utf16le(text));
  }

  std::uint32_t code_page_;
  const char* name_;
};

}  // namespace

std::unique_ptr<ScriptCodePage> make_script_code_page(std::uint32_t code_page) {
  return std::make_unique<IconvScriptCodePage>(code_page);
}

}  // namespace qiro::testing
