// Feeds arbitrary server bytes to the client through a fake transport. The
// input's first byte picks how the bytes are cut into reads and how the
// stream ends; the rest is what the server sends. All connections the client
// opens (reconnects, redirects) read on along the same stream, and when the
// stream is used up no further connection can be made.
//
// Beyond "no crash, no leak, no hang", it checks that every request the
// client sends is well formed whatever the server said (no stray CR, LF or
// NUL), that events come in begin/end pairs with counts that never go down,
// and that only HttpError escapes the GET. The second GET continues what the
// first one left (with the first one's validator when it gave one), as the
// worker does after a broken transfer: a refusal leaves the sink as it was,
// and no body reaches past the complete length it was kept for.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "http/http_client.h"

namespace {

using namespace qiro::http;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

struct Stream {
  std::string_view bytes;
  std::size_t piece = 1;  // bytes per receive (before capacity)
  int ending = 0;         // 0 clean close, 1 reset, 2 timeout
  int connections = 0;
};

void check_request(std::string_view request) {
  if (request.size() < 4 || request.substr(request.size() - 4) != "\r\n\r\n")
    fail("request does not end in an empty line");
  std::string_view head = request.substr(0, request.size() - 2);
  while (!head.empty()) {
    auto eol = head.find("\r\n");
    if (eol == std::string_view::npos) fail("request line without CRLF");
    for (char c : head.substr(0, eol))
      if (c == '\r' || c == '\n' || c == '\0') fail("control character inside a request line");
    head.remove_prefix(eol + 2);
  }
  if (request.substr(0, 4) != "GET ") fail("not a GET");
}

class FakeConnection : public Connection {
 public:
  explicit FakeConnection(Stream& stream) : stream_(stream) {}
  void send_all(const char* data, std::size_t size) override { check_request(std::string_view(data, size)); }
  std::size_t receive(char* buffer, std::size_t capacity, std::chrono::milliseconds) override {
    if (stream_.bytes.empty()) {
      if (stream_.ending == 1) throw HttpError(HttpError::Kind::Reset, "reset");
      if (stream_.ending == 2) throw HttpError(HttpError::Kind::Timeout, "timeout");
      return 0;
    }
    std::size_t n = std::min({capacity, stream_.piece, stream_.bytes.size()});
    std::memcpy(buffer, stream_.bytes.data(), n);
    stream_.bytes.remove_prefix(n);
    return n;
  }
  void shut_down() noexcept override {}  // the canned stream never blocks

 private:
  Stream& stream_;
};

class FakeTransport : public Transport {
 public:
  explicit FakeTransport(Stream& stream) : stream_(stream) {}
  std::unique_ptr<Connection> connect(const std::string& host, std::uint16_t port, std::chrono::milliseconds,
                                      CancelSignal&) override {
    if (host.empty() || port == 0) fail("connect to an empty host or port 0");
    if (stream_.bytes.empty() || ++stream_.connections > 40) throw HttpError(HttpError::Kind::Connect, "refused");
    return std::make_unique<FakeConnection>(stream_);
  }

 private:
  Stream& stream_;
};

// Keeps only the sizes, so that huge announced lengths cost nothing.
class CountingSink : public BodySink {
 public:
  void restart() override { size_ = position_ = 0; }
  void set_size(std::uint64_t bytes) override { size_ = bytes; }
  void write(const char*, std::size_t size) override {
    position_ += size;
    if (position_ > size_) size_ = position_;
  }
  void keep(std::uint64_t bytes) override {
    if (bytes > size_) fail("the client kept bytes the sink never held");
    size_ = position_ = bytes;
  }

  std::uint64_t size() const { return size_; }
  std::uint64_t position() const { return position_; }

 private:
  std::uint64_t size_ = 0;
  std::uint64_t position_ = 0;
};

constexpr const char* kUrl = "http://dist.example.jp/taliku/prog/qiro_plakor.exe";

// What the worker would ask for after `facts`: the bytes the sink holds, of
// the length and with the validator the first answer gave (fixed ones where
// it gave none, so that every input reaches the resumed path).
ResumePoint resume_point_after(const TransferFacts& facts, const CountingSink& sink) {
  ResumePoint point;
  point.url = facts.final_url.empty() ? kUrl : facts.final_url;
  point.complete_length = facts.complete_length.value_or(1000);
  if (point.complete_length == 0) point.complete_length = 1;
  point.offset = std::min(sink.position(), point.complete_length - 1);
  point.validator = facts.strong_etag.value_or("\"v1\"");
  return point;
}

class CheckingListener : public WorkListener {
 public:
  void on_work_begin(WorkMode mode, std::int64_t max) override {
    if (mode != WorkMode::Read || open_ || max < 0) fail("bad begin");
    open_ = true;
    last_ = 0;
  }
  void on_work(WorkMode mode, std::int64_t count) override {
    if (mode != WorkMode::Read || !open_ || count < last_) fail("bad work");
    last_ = count;
  }
  void on_work_end(WorkMode mode) override {
    if (mode != WorkMode::Read || !open_) fail("bad end");
    open_ = false;
  }
  bool open() const { return open_; }

 private:
  bool open_ = false;
  std::int64_t last_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  Stream stream;
  static constexpr std::size_t kPieces[] = {1, 2, 3, 7, 64, 1000, 4096, 1 << 20};
  stream.piece = kPieces[data[0] & 7];
  stream.ending = (data[0] >> 3) % 3;
  stream.bytes = std::string_view(reinterpret_cast<const char*>(data + 1), size - 1);

  HttpClient client(std::make_shared<FakeTransport>(stream));
  client.set_handle_redirects((data[0] & 0x80) == 0);
  client.set_read_timeout(std::chrono::milliseconds(100));
  CheckingListener listener;
  client.set_work_listener(&listener);
  CountingSink sink;
  TransferFacts facts;
  for (int round = 0; round < 2; ++round) {
    std::optional<ResumePoint> point;
    if (round == 1) point = resume_point_after(facts, sink);
    const std::uint64_t size_before = sink.size();
    const std::uint64_t position_before = sink.position();
    try {
      client.get(kUrl, sink, point ? &*point : nullptr, facts);
    } catch (const HttpError& e) {
      if (e.kind() == HttpError::Kind::ResumeRefused &&
          (sink.size() != size_before || sink.position() != position_before))
        fail("a refused resume touched the sink");
    }
    if (listener.open()) fail("begin without end");
    if (facts.complete_length && facts.body_start + facts.written > *facts.complete_length)
      fail("more of the body written than its complete length");
    if (facts.resume == TransferFacts::Resume::Continued && (!point || facts.body_start != point->offset))
      fail("continued elsewhere than asked");
  }
  client.disconnect();
  return 0;
}
