#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace qiro::http {

// The longest validator (ETag or HTTP-date) a transfer keeps for resuming:
// longer ones are not taken, so that what goes back into a request and into
// a record on disk stays small.
inline constexpr std::size_t kMaxValidatorBytes = 256;

// What a kept partial file offers the next request.
struct ResumePoint {
  std::string url;           // the URL whose answer was kept last time (end of its redirect chain)
  std::uint64_t offset = 0;  // bytes known good at the start of the file
  std::uint64_t complete_length = 0;
  enum class ValidatorKind { ETag, LastModified } validator_kind = ValidatorKind::ETag;
  std::string validator;  // the strong ETag as sent (quotes included), or the HTTP-date
};

// What a GET learnt about the kept answer; filled as the answers arrive, also
// when get() throws.
struct TransferFacts {
  std::string final_url;                            // the request URL of the last answer (the kept one's on success)
  int status = 0;                                   // the last answer's status (0 before any)
  std::optional<std::string> strong_etag;           // a W/ ETag is not kept
  std::optional<std::string> last_modified;         // only when it is a strong validator (Date at least 1 s later)
  std::optional<std::uint64_t> complete_length;     // 200: Content-Length; 206: the Content-Range's total
  std::uint64_t body_start = 0;                     // where the kept body starts in the file (offset for a 206)
  std::uint64_t written = 0;                        // bytes of the kept body written to the sink so far
  std::optional<std::chrono::seconds> retry_after;  // of a 502/503/504 answer
  enum class Resume { NotAsked, Continued, StartedOver } resume = Resume::NotAsked;
};

}  // namespace qiro::http
