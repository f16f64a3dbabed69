#include "http/answer_reader.h"

#include <boost/beast/http/parser.hpp>
#include <cstring>

#include "http/answer_fields.h"
#include "http/ascii_text.h"
#include "http/http_client.h"

namespace qiro::http {
namespace beast_http = boost::beast::http;
namespace {

// A body type that hands the parsed data straight to a BodyConsumer, so no
// copy is made between the receive buffer and the sink.
struct ForwardingBody {
  using value_type = BodyConsumer*;

  class reader {
   public:
    template <bool isRequest, class Fields>
    reader(beast_http::header<isRequest, Fields>&, value_type& consumer) : consumer_(consumer) {}
    void init(const boost::optional<std::uint64_t>&, boost::beast::error_code& ec) { ec = {}; }
    template <class ConstBufferSequence>
    std::size_t put(const ConstBufferSequence& buffers, boost::beast::error_code& ec) {
      ec = {};
      std::size_t taken = 0;
      for (auto it = boost::asio::buffer_sequence_begin(buffers); it != boost::asio::buffer_sequence_end(buffers);
           ++it) {
        boost::asio::const_buffer piece = *it;
        if (consumer_ != nullptr) consumer_->consume(static_cast<const char*>(piece.data()), piece.size());
        taken += piece.size();
      }
      return taken;
    }
    void finish(boost::beast::error_code& ec) { ec = {}; }

   private:
    // A reference to the message's body pointer, so this reader, built with the parser, sees the
    // consumer that read_body_some sets later.
    value_type& consumer_;
  };
};

using Parser = beast_http::response_parser<ForwardingBody>;

// More interim answers than this in a row is a server that never answers.
constexpr int kMaxInterimAnswers = 16;

[[noreturn]] void malformed(const std::string& what) {
  throw HttpError(HttpError::Kind::Protocol, "malformed answer from the server: " + what);
}

void keep_single(std::optional<std::string>& slot, std::string_view value) {
  if (slot)
    slot->clear();
  else
    slot = std::string(trim_blanks(value));
}

}  // namespace

struct AnswerReader::State {
  Connection& connection;
  std::vector<char>& buffer;
  std::chrono::milliseconds timeout;
  std::optional<Parser> parser;
  std::size_t begin = 0;  // unparsed bytes are buffer[begin, end)
  std::size_t end = 0;
  bool need_more = true;  // the parser wants more bytes than [begin, end) holds
  bool closed = false;
  bool ended_early = false;
  bool tunnel = false;  // a CONNECT succeeded: the connection now belongs to the tunnel
  bool answers_connect = false;

  State(Connection& c, std::vector<char>& b, std::chrono::milliseconds t) : connection(c), buffer(b), timeout(t) {}

  // A Beast parser handles one message, so each interim answer needs a fresh one. The body limit
  // is lifted because Beast's default for responses, 8 MiB, would refuse larger packages.
  void new_parser() {
    parser.emplace();
    parser->header_limit(static_cast<std::uint32_t>(kMaxHeaderBytes));
    parser->body_limit(boost::none);
  }

  // Receives into the free end of the buffer; returns the bytes received.
  // Whatever was parsed makes room first, even a single byte, so that the
  // bound below is the buffer's whole size however the answer arrived.
  std::size_t receive() {
    // Moves the unparsed bytes to the front to free the tail: in an 8192-byte buffer with begin
    // 8000 and end 8192, 192 bytes move and 8000 become free.
    if (begin > 0) {
      std::memmove(buffer.data(), buffer.data() + begin, end - begin);
      end -= begin;
      begin = 0;
    }
    // Still full after the move: the parser needs more than the whole buffer holds, and a receive
    // into no space could look like a close.
    if (end == buffer.size())
      malformed("a chunk line or trailer section longer than " + std::to_string(buffer.size()) + " bytes");
    std::size_t n = connection.receive(buffer.data() + end, buffer.size() - end, timeout);
    end += n;
    if (n == 0)
      closed = true;
    else
      need_more = false;
    return n;
  }

  std::size_t put() {
    boost::beast::error_code ec;
    std::size_t used = parser->put(boost::asio::const_buffer(buffer.data() + begin, end - begin), ec);
    begin += used;
    if (ec == beast_http::error::need_more) {
      need_more = true;
    } else if (ec == beast_http::error::header_limit) {
      malformed("header section larger than " + std::to_string(kMaxHeaderBytes) + " bytes");
    } else if (ec) {
      malformed(ec.message());
    }
    if (begin == end) need_more = true;
    return used;
  }

  AnswerHead head_of_final_answer() {
    const auto& message = parser->get();
    AnswerHead head;
    head.status = static_cast<int>(message.result_int());
    // One pass over the fields: repeated fields need not stand together.
    std::size_t codings = 0;
    std::size_t lengths = 0;
    std::string_view coding;
    for (const auto& field : message) {
      switch (field.name()) {
        case beast_http::field::transfer_encoding:
          ++codings;
          coding = trim_blanks(field.value());
          break;
        case beast_http::field::content_length: ++lengths; break;
        case beast_http::field::location:
          if (!head.location) head.location = std::string(trim_blanks(field.value()));
          break;
        case beast_http::field::set_cookie: head.set_cookies.emplace_back(field.value()); break;
        case beast_http::field::proxy_authenticate: head.proxy_authenticate.emplace_back(field.value()); break;
        case beast_http::field::etag: keep_single(head.etag, field.value()); break;
        case beast_http::field::last_modified: keep_single(head.last_modified, field.value()); break;
        case beast_http::field::date: keep_single(head.date, field.value()); break;
        case beast_http::field::content_range: keep_single(head.content_range, field.value()); break;
        case beast_http::field::retry_after: keep_single(head.retry_after, field.value()); break;
        case beast_http::field::content_type:
          if (is_multipart_byteranges(field.value())) head.multipart_byteranges = true;
          break;
        case beast_http::field::www_authenticate: {
          std::string_view challenge = trim_blanks(field.value());
          if (challenge.size() >= 5 && ascii_iequals(challenge.substr(0, 5), "basic") &&
              (challenge.size() == 5 || challenge[5] == ' ' || challenge[5] == ','))
            head.asks_for_basic = true;
          break;
        }
        default: break;
      }
    }
    // A success to CONNECT has no body whatever its framing says: RFC 9110
    // (9.3.6) tells the client to ignore both fields, not to judge them.
    if (answers_connect && head.status / 100 == 2) return head;
    // Beast refuses chunked with a length in one order only, and reads other
    // transfer codings as a body until close: ambiguous framing, refused here.
    if (codings > 1) malformed("more than one Transfer-Encoding");
    if (codings == 1) {
      if (!ascii_iequals(coding, "chunked")) malformed("unsupported Transfer-Encoding \"" + std::string(coding) + "\"");
      if (lengths != 0) malformed("both Content-Length and Transfer-Encoding");
    }
    head.has_body = !parser->is_done();
    if (head.has_body && !parser->chunked()) {
      if (auto length = parser->content_length()) head.content_length = *length;
      // Progress reports carry signed 64-bit counts.
      if (head.content_length && *head.content_length > static_cast<std::uint64_t>(INT64_MAX))
        malformed("Content-Length out of range");
    }
    parser->eager(true);
    return head;
  }
};

AnswerReader::AnswerReader(Connection& connection, std::vector<char>& buffer, std::chrono::milliseconds timeout)
    : state_(std::make_unique<State>(connection, buffer, timeout)) {}
AnswerReader::~AnswerReader() = default;

std::optional<AnswerHead> AnswerReader::read_connect_head() {
  State& s = *state_;
  s.answers_connect = true;
  std::optional<AnswerHead> head = read_head();
  if (!head || head->status / 100 != 2) return head;
  if (s.begin != s.end) malformed("the proxy sent data after its answer to CONNECT");
  s.tunnel = true;
  return head;
}

std::optional<AnswerHead> AnswerReader::read_head() {
  State& s = *state_;
  s.new_parser();
  bool any_byte = false;
  int interim = 0;
  for (;;) {
    if (!s.need_more && s.begin < s.end) {
      s.put();
      if (s.parser->is_header_done()) {
        int status = static_cast<int>(s.parser->get().result_int());
        if (status / 100 != 1) return s.head_of_final_answer();
        if (status != 100) throw HttpError(status, "the server answered " + std::to_string(status));
        if (++interim > kMaxInterimAnswers) malformed("too many interim answers");
        s.new_parser();
        s.need_more = s.begin == s.end;
      }
      continue;
    }
    // (At exactly kMaxHeaderBytes Beast's own header_limit has refused the
    // section in put() already, so > here would behave the same.)
    if (s.end - s.begin >= kMaxHeaderBytes)
      malformed("header section larger than " + std::to_string(kMaxHeaderBytes) + " bytes");
    std::size_t n;
    try {
      n = s.receive();
    } catch (const HttpError& e) {
      if (!any_byte && e.kind() == HttpError::Kind::Reset) return std::nullopt;
      throw;
    }
    if (n == 0) {
      if (!any_byte) return std::nullopt;
      malformed("the connection closed inside the header");
    }
    any_byte = true;
  }
}

// Receives at most once. The result counts parsed bytes, chunk framing included, and can be 0
// while a chunk line is incomplete, so body_done decides the end.
std::uint64_t AnswerReader::read_body_some(BodyConsumer& consumer) {
  State& s = *state_;
  if (s.parser->is_done()) return 0;
  // The parser only holds the consumer while this call runs.
  struct Detach {
    Parser& parser;
    // Runs on exceptions too, so the parser keeps no pointer to a consumer that may be gone.
    ~Detach() { parser.get().body() = nullptr; }
  } detach{*s.parser};
  s.parser->get().body() = &consumer;
  if (s.need_more || s.begin == s.end) {
    if (s.receive() == 0) {
      boost::beast::error_code ec;
      // A close completes a body that has neither length nor chunks; with Content-Length: 100 and
      // only 60 bytes received it yields partial_message.
      s.parser->put_eof(ec);
      if (ec == beast_http::error::partial_message)
        s.ended_early = true;
      else if (ec)
        malformed(ec.message());
      return 0;
    }
  }
  return s.put();
}

bool AnswerReader::body_done() const { return state_->tunnel || state_->parser->is_done() || state_->ended_early; }
bool AnswerReader::ended_early() const { return state_->ended_early; }

bool AnswerReader::connection_reusable() const {
  const State& s = *state_;
  // Every caller reads the body to its end first, so is_done() already
  // holds where this is asked; it is checked all the same, for a connection
  // left in the middle of an answer cannot carry the next request.
  return s.parser && s.parser->is_done() && !s.closed && s.parser->keep_alive() && s.begin == s.end;
}

}  // namespace qiro::http
