#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Strict readers for the answer fields that a resumed transfer relies on.
// Each takes a field's value without the blanks around it and gives nullopt
// for anything its grammar does not allow: a server whose validator or range
// we cannot read exactly gets a fresh transfer, never a guess.
namespace qiro::http {

using SystemSeconds = std::chrono::time_point<std::chrono::system_clock, std::chrono::seconds>;

// An HTTP-date: the IMF-fixdate "Sun, 06 Nov 1994 08:49:37 GMT", or one of the
// two obsolete forms every recipient must still read, "Sunday, 06-Nov-94
// 08:49:37 GMT" (a two-digit year more than 50 years after `now` is taken
// from the century before) and the asctime "Sun Nov  6 08:49:37 1994".
std::optional<SystemSeconds> parse_http_date(std::string_view text, SystemSeconds now);

struct EntityTag {
  std::string opaque;  // with its quotes, as If-Range sends it back
  bool weak = false;   // it came with W/
};
// An entity tag: W/ or nothing, then a quoted string of visible ASCII other
// than the quote itself. (RFC 9110 also allows bytes above 0x7F; we read
// none, so that what goes back into a request or a record is plain ASCII.)
std::optional<EntityTag> parse_entity_tag(std::string_view text);

// "bytes first-last/complete" of a 206, with first <= last < complete.
struct ContentRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  std::uint64_t complete = 0;
};
std::optional<ContentRange> parse_content_range(std::string_view text);

// Whether a Content-Type names multipart/byteranges (any parameters).
bool is_multipart_byteranges(std::string_view content_type);

// The longest wait a Retry-After is read as; more is kept as this much.
inline constexpr std::chrono::seconds kMaxRetryAfter{24 * 60 * 60};
// A Retry-After: delay-seconds, or an HTTP-date taken relative to the
// answer's own Date (the server's clock, so that a client clock that is off
// changes nothing), else to `now`. A date already past is no wait.
std::optional<std::chrono::seconds> parse_retry_after(std::string_view text, std::optional<SystemSeconds> answer_date,
                                                      SystemSeconds now);

}  // namespace qiro::http
