#include "http/http_client.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <mutex>
#include <optional>
#include <vector>

#include "http/answer_reader.h"
#include "http/cancellation.h"
#include "http/cookie_jar.h"
#include "http/request.h"
#include "http/url.h"
#include "trace/failure_trace.h"

namespace qiro::http {
namespace {

// A GET repeats itself at most this often for redirects; the next redirect
// answer ends it without error and without a body.
constexpr int kMaxRedirectRepeats = 14;
constexpr std::size_t kMinBufferBytes = 2 * kMaxHeaderBytes;

enum class Disposition { Keep, Redirect, Fail };

// Passes body data to the sink, or drops it for answers whose body is not
// kept. Writes no more than `limit` bytes; over_limit() tells when more came.
class SinkWriter : public BodyConsumer {
 public:
  SinkWriter(BodySink* sink, std::uint64_t limit) : sink_(sink), limit_(limit) {}
  void consume(const char* data, std::size_t size) noexcept override {
    if (sink_ == nullptr || failed_ || over_limit_) return;
    if (size > limit_ - written_) {
      over_limit_ = true;
      size = static_cast<std::size_t>(limit_ - written_);
    }
    try {
      sink_->write(data, size);
      written_ += size;
    } catch (...) {
      // A failed write is not the transfer's failure: the body is read to its
      // end, and the package check rejects the incomplete file afterwards.
      trace_current_failure("writing the body to its file");
      failed_ = true;
    }
  }
  std::uint64_t written() const { return written_; }
  bool over_limit() const { return over_limit_; }

 private:
  BodySink* sink_;
  std::uint64_t limit_;
  bool over_limit_ = false;
  bool failed_ = false;
  std::uint64_t written_ = 0;
};

// The connection as one exchange uses it: once the client is cancelled,
// whatever a send or receive returned or threw (a shut-down socket reads as
// a clean close or a reset) is reported as the cancellation it is.
class CancellableConnection final : public Connection {
 public:
  CancellableConnection(Connection& inner, const CancelSignal& cancel) : inner_(inner), cancel_(cancel) {}
  void send_all(const char* data, std::size_t size) override {
    guarded([&] { inner_.send_all(data, size); });
  }
  std::size_t receive(char* buffer, std::size_t capacity, std::chrono::milliseconds timeout) override {
    std::size_t received = 0;
    guarded([&] { received = inner_.receive(buffer, capacity, timeout); });
    return received;
  }
  void shut_down() noexcept override { inner_.shut_down(); }

 private:
  template <typename Operation>
  void guarded(Operation&& operation) {
    if (cancel_.raised()) throw cancelled_error();
    try {
      operation();
    } catch (const HttpError&) {
      if (cancel_.raised()) throw cancelled_error();
      throw;
    }
    if (cancel_.raised()) throw cancelled_error();
  }

  Connection& inner_;
  const CancelSignal& cancel_;
};

struct ExchangeResult {
  int status = 0;
  Disposition disposition = Disposition::Fail;
  std::optional<std::string> location;
};

}  // namespace

class HttpClient::Impl {
 public:
  explicit Impl(ClientServices services) : services_(std::move(services)) {}

  void get(std::string_view url_text, BodySink& sink) {
    if (cancel_.raised()) throw cancelled_error();
    HttpUrl url;
    try {
      url = parse_http_url(url_text);
    } catch (const UrlError& e) {
      throw HttpError(HttpError::Kind::Url,
                      std::string("cannot request \"") + std::string(url_text) + "\": " + e.what());
    }
    for (int redirects = 0;; ++redirects) {
      ExchangeResult result = exchange(url, sink);
      switch (result.disposition) {
        case Disposition::Keep: return;
        case Disposition::Fail:
          if (result.status == 401 || result.status == 407)
            throw HttpError(HttpError::Kind::Status,
                            "the server asks for authentication (" + std::to_string(result.status) + ")");
          throw HttpError(HttpError::Kind::Status, "the server answered " + std::to_string(result.status));
        case Disposition::Redirect: break;
      }
      if (redirects == kMaxRedirectRepeats) return;
      // An empty Location names no new place either.
      if (!result.location || result.location->empty())
        throw HttpError(HttpError::Kind::Redirect,
                        "redirect (" + std::to_string(result.status) + ") without a location");
      try {
        url = resolve_http_url(url, *result.location);
      } catch (const UrlError& e) {
        throw HttpError(HttpError::Kind::Redirect, std::string("cannot follow the redirect: ") + e.what());
      }
      sink.restart();
    }
  }

  void disconnect() noexcept {
    std::unique_ptr<Connection> closing;
    {
      // cancel() may be using the connection on another thread right now.
      const std::lock_guard lock(connection_mutex_);
      closing = std::move(connection_);
    }
    closing.reset();
    connection_key_.clear();
  }

  void cancel() noexcept {
    // Wakes a lookup or a connect in progress; a connection that exists is
    // shut down below.
    cancel_.raise();
    const std::lock_guard lock(connection_mutex_);
    if (connection_) connection_->shut_down();
  }

  std::chrono::milliseconds read_timeout{0};
  std::chrono::milliseconds connect_timeout{0};
  bool handle_redirects = false;
  std::uint64_t body_limit = std::numeric_limits<std::uint64_t>::max();
  WorkListener* listener = nullptr;
  ReceiveTuning tuning;

 private:
  // One request and its answer on a connection to `url`'s host.
  ExchangeResult exchange(const HttpUrl& url, BodySink& sink) {
    auto now = CookieJar::Clock::now();
    std::string request = build_get_request(url, basic_requested_, cookies_.header_value(url, now));
    buffer_.resize(std::max(tuning.buffer_bytes, kMinBufferBytes));
    // Whatever leaves this function early leaves the connection in an
    // unknown state: it is closed unless the answer was read completely.
    struct DropUnlessKept {
      Impl& impl;
      bool keep = false;
      ~DropUnlessKept() {
        if (!keep) impl.disconnect();
      }
    } guard{*this};

    for (;;) {
      bool reused = false;
      CancellableConnection connection(connection_for(url, reused), cancel_);
      try {
        connection.send_all(request.data(), request.size());
      } catch (const HttpError& e) {
        // The server may have closed a kept-alive connection meanwhile.
        if (reused && e.kind() == HttpError::Kind::Reset) {
          disconnect();
          continue;
        }
        throw;
      }
      AnswerReader reader(connection, buffer_, read_timeout);
      std::optional<AnswerHead> head = reader.read_head();
      if (!head) {
        disconnect();
        if (reused) continue;
        throw HttpError(HttpError::Kind::Reset, "the server closed the connection without answering");
      }

      for (const auto& set_cookie : head->set_cookies) cookies_.store(url, set_cookie, now);
      if (head->status == 401 && head->asks_for_basic) basic_requested_ = true;

      ExchangeResult result;
      result.status = head->status;
      result.location = head->location;
      if (head->status >= 200 && head->status < 300) {
        result.disposition = Disposition::Keep;
      } else if (head->status >= 300 && head->status < 400 && head->status != 304 && handle_redirects) {
        result.disposition = Disposition::Redirect;
      }
      if (head->has_body) read_body(*head, result.disposition == Disposition::Keep ? &sink : nullptr, reader);
      guard.keep = reader.connection_reusable();
      return result;
    }
  }

  // Reads a body into `sink` (or drops it when `sink` is null), raising the
  // work events and sizing the sink to an announced length.
  void read_body(const AnswerHead& head, BodySink* sink, AnswerReader& reader) {
    bool sized = sink != nullptr && head.content_length.has_value();
    // Refused before the sink (a file) is enlarged to it.
    if (sized && *head.content_length > body_limit) {
      throw HttpError(HttpError::Kind::TooLarge, "the answer announces " + std::to_string(*head.content_length) +
                                                     " bytes, more than the limit of " + std::to_string(body_limit));
    }
    if (sized) sink->set_size(*head.content_length);
    SinkWriter writer(sink, body_limit);
    notify_begin(static_cast<std::int64_t>(head.content_length.value_or(0)));

    std::uint64_t count = 0;
    std::uint64_t reported = 0;
    auto last_report = std::chrono::steady_clock::now();
    for (;;) {
      try {
        if (reader.body_done()) break;
        count += reader.read_body_some(writer);
        if (writer.over_limit()) {
          throw HttpError(HttpError::Kind::TooLarge,
                          "the body grows past the limit of " + std::to_string(body_limit) + " bytes");
        }
      } catch (const HttpError& e) {
        // Cancelled: the file keeps the size it was given, and nobody is
        // listening any more.
        if (e.kind() == HttpError::Kind::Cancelled) throw;
        // The body broke off (or grew too large): keep what arrived, report
        // it, close the pair of events, fail.
        if (sized) {
          try {
            sink->set_size(writer.written());
          } catch (...) {
            // The transfer fails anyway, with the error below.
            trace_current_failure("cutting the body's file back to the bytes received");
          }
        }
        try {
          if (count != reported) notify_work(static_cast<std::int64_t>(count));
          notify_end();
        } catch (...) {
          // The transfer fails anyway, with the error below.
          trace_current_failure("reporting the end of a broken-off body");
        }
        throw;
      }
      if (count != reported) {
        auto now = std::chrono::steady_clock::now();
        if (now - last_report >= tuning.work_interval) {
          notify_work(static_cast<std::int64_t>(count));
          reported = count;
          last_report = now;
        }
      }
    }
    notify_work(static_cast<std::int64_t>(count));
    if (sized) sink->set_size(writer.written());
    notify_end();
  }

  Connection& connection_for(const HttpUrl& url, bool& reused) {
    std::string key = url.host_key() + "|" + std::to_string(url.port);
    if (connection_ && connection_key_ == key) {
      reused = true;
      return *connection_;
    }
    disconnect();
    std::unique_ptr<Connection> connected = services_.transport->connect(url.host, url.port, connect_timeout, cancel_);
    {
      const std::lock_guard lock(connection_mutex_);
      connection_ = std::move(connected);
    }
    connection_key_ = key;
    reused = false;
    // A cancel that came just as the connect succeeded found no connection
    // to shut down.
    if (cancel_.raised()) throw cancelled_error();
    return *connection_;
  }

  void notify_begin(std::int64_t total) {
    if (listener) listener->on_work_begin(WorkMode::Read, total);
  }
  void notify_work(std::int64_t count) {
    if (listener) listener->on_work(WorkMode::Read, count);
  }
  void notify_end() {
    if (listener) listener->on_work_end(WorkMode::Read);
  }

  ClientServices services_;
  CancelSignal cancel_;
  std::mutex connection_mutex_;  // guards connection_ against cancel() from another thread
  std::unique_ptr<Connection> connection_;
  std::string connection_key_;
  std::vector<char> buffer_;
  CookieJar cookies_;
  bool basic_requested_ = false;
};

HttpClient::HttpClient(std::shared_ptr<Transport> transport)
    : HttpClient(ClientServices{.transport = std::move(transport)}) {}
HttpClient::HttpClient(ClientServices services) : impl_(std::make_unique<Impl>(std::move(services))) {}
HttpClient::~HttpClient() = default;
void HttpClient::set_read_timeout(std::chrono::milliseconds timeout) { impl_->read_timeout = timeout; }
void HttpClient::set_connect_timeout(std::chrono::milliseconds timeout) { impl_->connect_timeout = timeout; }
void HttpClient::set_handle_redirects(bool on) { impl_->handle_redirects = on; }
void HttpClient::set_body_limit(std::uint64_t bytes) { impl_->body_limit = bytes; }
void HttpClient::set_work_listener(WorkListener* listener) { impl_->listener = listener; }
void HttpClient::set_receive_tuning(const ReceiveTuning& tuning) { impl_->tuning = tuning; }
void HttpClient::get(std::string_view url, BodySink& sink) { impl_->get(url, sink); }
void HttpClient::disconnect() noexcept { impl_->disconnect(); }
void HttpClient::cancel() noexcept { impl_->cancel(); }

}  // namespace qiro::http
