/*
 * Builds the driver's JSON answers by joining strings, with no check of the result. Text is quoted
 * and escaped in json_string; json_array and JsonObject join pieces that must already be JSON, so
 * a raw string handed to them would come out unquoted.
 */
#include "json_text.h"

#include <cstdio>

namespace qiro::e2e {

namespace {

void append_escaped_unit(unsigned unit, std::string& out) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "\\u%04x", unit & 0xFFFFu);
  out += buffer;
}

}  // namespace

std::string json_string(std::wstring_view text) {
  std::string out = "\"";
  for (wchar_t ch : text) {
    const auto unit = static_cast<unsigned>(static_cast<std::uint16_t>(ch));
    if (unit == '"') {
      out += "\\\"";
    } else if (unit == '\\') {
      out += "\\\\";
    } else if (unit >= 0x20 && unit < 0x7F) {
      out += static_cast<char>(unit);
    } else {
      append_escaped_unit(unit, out);
    }
  }
  out += '"';
  return out;
}

std::string json_string_utf8(std::string_view ascii_text) {
  std::wstring wide;
  // Without the step through unsigned char, a signed char of 0xE9 would widen to 0xFFE9.
  for (char ch : ascii_text) wide += static_cast<wchar_t>(static_cast<unsigned char>(ch));
  return json_string(wide);
}

std::string json_int(std::int64_t value) { return std::to_string(value); }

std::string json_bool(bool value) { return value ? "true" : "false"; }

std::string json_array(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i != 0) out += ',';
    out += items[i];
  }
  out += ']';
  return out;
}

JsonObject& JsonObject::add(std::string_view key, std::string value_json) {
  // Members keep the order of the add calls; a repeated key is written twice.
  members_.emplace_back(std::string(key), std::move(value_json));
  return *this;
}

std::string JsonObject::str() const {
  std::string out = "{";
  for (std::size_t i = 0; i < members_.size(); ++i) {
    if (i != 0) out += ',';
    out += json_string_utf8(members_[i].first);
    out += ':';
    out += members_[i].second;
  }
  out += '}';
  return out;
}

}  // namespace qiro::e2e
