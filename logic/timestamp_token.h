#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>

// The content of an RFC 3161 timestamp token (its TSTInfo), as much as the
// package check needs: which hash of the signature the timestamp authority
// vouched for, and when. Read from DER with bounds checked at every step;
// the signature over it is checked by the system, not here.
namespace qiro {

struct TimestampInfo {
  std::string hash_algorithm_oid;  // dotted form, e.g. 2.16.840.1.101.3.4.2.1 (SHA-256)
  std::string hashed_message;      // the digest of the timestamped signature's bytes
  std::int64_t unix_seconds = 0;   // genTime, UTC, fractions of a second dropped
};

// nullopt for anything that is not a well-formed TSTInfo of version 1 with a
// UTC GeneralizedTime between the years 1970 and 9999.
std::optional<TimestampInfo> parse_tst_info(std::span<const std::uint8_t> der);

// The content of a signed message as the system hands it out: Wine (and
// Windows for inner content types other than plain data) keeps the OCTET
// STRING that wraps it in the message. Gives the contents of a single,
// well-formed OCTET STRING that spans all of `content`, else `content` itself.
std::span<const std::uint8_t> without_octet_string_wrapper(std::span<const std::uint8_t> content);

}  // namespace qiro
