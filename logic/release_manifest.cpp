/*
 * Reads a manifest in one pass, holding views into the caller's bytes and copying only the product
 * and version it returns. Each non-empty line must pass the character and key checks, even one
 * whose key is then ignored. The two known values are judged after the loop, once both are known
 * to be present.
 */
#include "logic/release_manifest.h"

namespace qiro {
namespace {

bool is_ascii_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool is_key(std::string_view key) {
  if (key.empty()) return false;
  for (const char c : key) {
    if (!(c >= 'a' && c <= 'z') && !(c >= '0' && c <= '9') && c != '_') return false;
  }
  return true;
}

}  // namespace

bool is_product_id(std::string_view text) {
  if (text.empty() || text.size() > kMaxProductIdLength || !is_ascii_alnum(text.front())) return false;
  for (const char c : text) {
    if (!is_ascii_alnum(c) && c != '.' && c != '_' && c != '-') return false;
  }
  return true;
}

std::optional<Release> parse_release_manifest(std::string_view bytes) {
  if (bytes.size() > kMaxReleaseManifestSize) return std::nullopt;
  std::optional<std::string_view> product;
  std::optional<std::string_view> version;
  while (!bytes.empty()) {
    const std::size_t newline = bytes.find('\n');
    std::string_view line = bytes.substr(0, newline);
    // A last line without a newline takes all that remains; npos + 1 would wrap to 0, remove
    // nothing and loop forever.
    bytes.remove_prefix(newline == std::string_view::npos ? bytes.size() : newline + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    for (const char c : line) {
      // A byte above 0x7F is refused whether char is signed (negative, so below 0x20) or unsigned
      // (above 0x7E).
      if (c < 0x20 || c > 0x7E) return std::nullopt;
    }
    // The first '=' ends the key, so a value may hold more: x=a=b gives the value a=b.
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos || !is_key(line.substr(0, equals))) return std::nullopt;
    const std::string_view key = line.substr(0, equals);
    const std::string_view value = line.substr(equals + 1);
    std::optional<std::string_view>* const known = key == "product" ? &product : key == "version" ? &version : nullptr;
    if (known == nullptr) continue;
    if (known->has_value()) return std::nullopt;  // said twice: which one would count?
    *known = value;
  }
  if (!product || !version || !is_product_id(*product)) return std::nullopt;
  auto parsed_version = ReleaseVersion::parse(*version);
  if (!parsed_version) return std::nullopt;
  return Release{std::string(*product), std::move(*parsed_version)};
}

}  // namespace qiro
