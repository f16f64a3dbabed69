#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "http/transport.h"

namespace qiro::http {

// What the client needs from an answer's header.
struct AnswerHead {
  int status = 0;
  std::optional<std::uint64_t> content_length;  // nullopt for chunked and read-until-close bodies
  bool has_body = false;                        // false for length 0, 204, 304
  std::optional<std::string> location;
  std::vector<std::string> set_cookies;
  bool asks_for_basic = false;                  // a WWW-Authenticate challenge for Basic
  std::vector<std::string> proxy_authenticate;  // every Proxy-Authenticate value, in order
  // What a resumed transfer reads (http/answer_fields.h), without the blanks
  // around them. A field that came more than once is kept as "", which no
  // reader accepts: two validators or two ranges are no validator or range.
  std::optional<std::string> etag;
  std::optional<std::string> last_modified;
  std::optional<std::string> date;
  std::optional<std::string> content_range;
  std::optional<std::string> retry_after;
  bool multipart_byteranges = false;  // a Content-Type of multipart/byteranges
};

// Receives the data of a body as it is parsed.
class BodyConsumer {
 public:
  virtual ~BodyConsumer() = default;
  virtual void consume(const char* data, std::size_t size) noexcept = 0;
};

// The largest header section we accept (each interim answer's included).
inline constexpr std::size_t kMaxHeaderBytes = 64 * 1024;

// Reads one answer from a connection: the header (interim 100 answers
// skipped), then the body piece by piece. Every failure throws HttpError:
// Protocol for malformed or oversized answers, Reset and Timeout from the
// connection. `buffer` (at least twice kMaxHeaderBytes) is the receive buffer;
// a chunk line or trailer that does not fit in it is refused, which bounds
// memory whatever the server sends.
class AnswerReader {
 public:
  AnswerReader(Connection& connection, std::vector<char>& buffer, std::chrono::milliseconds timeout);
  ~AnswerReader();
  AnswerReader(const AnswerReader&) = delete;
  AnswerReader& operator=(const AnswerReader&) = delete;

  // The final answer's header; nullopt when the connection ended before the
  // first byte of an answer arrived (a kept-alive connection the server had
  // closed).
  std::optional<AnswerHead> read_head();
  // The answer to a CONNECT: a success has no body, whatever its header
  // says, and the tunnel starts right after it (a proxy that sent anything
  // more is refused as malformed); any other answer is read as usual.
  std::optional<AnswerHead> read_connect_head();
  // Receives and parses the next piece of the body, handing its data to
  // `consumer`. Returns the raw bytes taken in, chunk framing included (may
  // be 0 while a chunk line is incomplete).
  std::uint64_t read_body_some(BodyConsumer& consumer);
  bool body_done() const;
  // The server closed the connection before the body's framing was complete.
  bool ended_early() const;
  // The connection may carry the next request: the answer is complete, the
  // server allows keep-alive and sent nothing beyond the answer.
  bool connection_reusable() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace qiro::http
