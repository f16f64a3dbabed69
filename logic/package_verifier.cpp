#include "logic/package_verifier.h"

#include <stdexcept>
#include <string>
#include <vector>

#include "logic/busy_file_wait.h"
#include "trace/failure_trace.h"

namespace qiro {
namespace {

int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Bounds the read buffer, which stays this size however large the package is.
constexpr std::size_t kReadChunk = 256 * 1024;

}  // namespace

std::array<std::uint8_t, 32> parse_sha256_hex(std::string_view hex) {
  std::array<std::uint8_t, 32> digest{};
  // Checked first, as it keeps the indexing below in range: 32 bytes take 64 digits, the last at
  // index 63.
  if (hex.size() != digest.size() * 2) {
    throw std::invalid_argument("package digest must be 64 hexadecimal digits, got " + std::to_string(hex.size()) +
                                " characters");
  }
  for (std::size_t i = 0; i < digest.size(); ++i) {
    const int high = hex_digit_value(hex[2 * i]);
    const int low = hex_digit_value(hex[2 * i + 1]);
    // Positions count from 0, and the earlier bad character of a pair is the one named: a bad low
    // digit at i = 3 is position 7.
    if (high < 0 || low < 0) {
      throw std::invalid_argument("package digest holds a non-hexadecimal character at position " +
                                  std::to_string(high < 0 ? 2 * i : 2 * i + 1));
    }
    // "a7" gives 10 * 16 + 7 = 167.
    digest[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return digest;
}

std::string sha256_hex(const std::array<std::uint8_t, 32>& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(digest.size() * 2);
  for (const std::uint8_t byte : digest) {
    // The high half goes first, matching the parser: 167 gives 10 and 7, so "a7".
    hex.push_back(kDigits[byte >> 4]);
    hex.push_back(kDigits[byte & 15]);
  }
  return hex;
}

// The digest is parsed before the body runs, so a malformed one is reported ahead of a missing
// service.
DigestPackageVerifier::DigestPackageVerifier(std::shared_ptr<FileSystem> files, std::shared_ptr<Sha256Factory> sha256,
                                             std::string_view expected_sha256_hex)
    : files_(std::move(files)), sha256_(std::move(sha256)), expected_(parse_sha256_hex(expected_sha256_hex)) {
  if (!files_ || !sha256_) throw std::invalid_argument("package verifier needs a file system and a SHA-256 factory");
}

bool DigestPackageVerifier::verify(const Text& package_path, const Text& /*product_folder*/,
                                   http::CancelSignal& cancel) const noexcept {
  try {
    std::unique_ptr<ByteReader> reader;
    wait_out_holds(
        "opening the package to check it", [&] { reader = files_->open_for_reading(package_path); }, cancel);
    const auto hash = sha256_->create();
    std::vector<char> buffer(kReadChunk);
    for (;;) {
      const std::size_t got = reader->read(buffer.data(), buffer.size());
      if (got == 0) break;
      hash->update(buffer.data(), got);
    }
    const std::array<std::uint8_t, 32> digest = hash->finish();
    if (digest == expected_) {
      trace_step("package digest: accepted (sha256 " + sha256_hex(digest) + ")");
      return true;
    }
    trace_failure_text("checking the package digest", "package digest: refused (sha256 " + sha256_hex(digest) +
                                                          ", expected " + sha256_hex(expected_) + ")");
    return false;
  } catch (...) {
    // Whatever kept us from reading the whole file, it is not a verified package.
    trace_current_failure("reading the package to verify it");
    return false;
  }
}

}  // namespace qiro
