#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Pieces of JSON text for the driver's one-line answers. Output is pure
// ASCII: every character beyond it is written as a \u escape of its UTF-16
// unit, so the harness reads the same text whatever the console code page.
namespace qiro::e2e {

std::string json_string(std::wstring_view text);
std::string json_string_utf8(std::string_view ascii_text);
std::string json_int(std::int64_t value);
std::string json_bool(bool value);
std::string json_array(const std::vector<std::string>& items);

// An object built member by member; values are JSON text made by the
// functions above (or by another JsonObject).
class JsonObject {
 public:
  JsonObject& add(std::string_view key, std::string value_json);
  std::string str() const;

 private:
  std::vector<std::pair<std::string, std::string>> members_;
};

}  // namespace qiro::e2e
