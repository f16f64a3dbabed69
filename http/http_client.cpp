#include "http/http_client.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "http/answer_reader.h"
#include "http/cancellation.h"
#include "http/cookie_jar.h"
#include "http/proxy_challenge.h"
#include "http/proxy_failover.h"
#include "http/request.h"
#include "http/resume_decision.h"
#include "http/url.h"
#include "trace/failure_trace.h"

namespace qiro::http {
namespace {

// A GET repeats itself at most this often for redirects; the next redirect
// answer ends it without error and without a body.
constexpr int kMaxRedirectRepeats = 14;
constexpr std::size_t kMinBufferBytes = 2 * kMaxHeaderBytes;
// A sign-in takes two rounds (NTLM) or one (Kerberos); a proxy that keeps
// challenging is not signing us in.
constexpr int kMaxSignInRounds = 4;

enum class Disposition { Keep, Redirect, Fail };

// Passes body data to the sink, or drops it for answers whose body is not
// kept. Writes no more than `limit` bytes; over_limit() tells when more came.
class SinkWriter : public BodyConsumer {
 public:
  SinkWriter(BodySink* sink, std::uint64_t limit) : sink_(sink), limit_(limit) {}
  void consume(const char* data, std::size_t size) noexcept override {
    received_ += size;
    // (Past the limit every further piece would be cut to nothing anyway:
    // over_limit_ only spares the sink empty writes.)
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
  std::uint64_t received() const { return received_; }
  bool over_limit() const { return over_limit_; }

 private:
  BodySink* sink_;
  std::uint64_t limit_;
  bool over_limit_ = false;
  bool failed_ = false;
  std::uint64_t written_ = 0;
  std::uint64_t received_ = 0;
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

// A URL as the log names it: without its query, which may carry a token
// (signed download links do).
std::string loggable_url(const HttpUrl& url) {
  if (url.query.empty()) return url.text();
  HttpUrl shown = url;
  shown.query = "?(query not shown)";
  return shown.text();
}

ClientServices direct_only(std::shared_ptr<Transport> transport) {
  ClientServices services;
  services.transport = std::move(transport);
  return services;
}

struct ExchangeResult {
  int status = 0;
  Disposition disposition = Disposition::Fail;
  std::optional<std::string> location;
};

// Where a body goes in its sink.
struct Placement {
  std::uint64_t start = 0;                    // sink bytes kept before the body
  std::optional<std::uint64_t> whole_length;  // what the sink holds when the body is complete, when known
  bool continues = false;                     // the body continues the sink's first `start` bytes
};

SystemSeconds system_now() { return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()); }

std::string truncated_message(std::uint64_t received, const std::optional<std::uint64_t>& expected) {
  std::string message = "the body ended after " + std::to_string(received);
  if (expected) message += " of " + std::to_string(*expected);
  return message + " bytes";
}

const char* validator_kind_name(ResumePoint::ValidatorKind kind) {
  return kind == ResumePoint::ValidatorKind::ETag ? "ETag" : "Last-Modified";
}

}  // namespace

class HttpClient::Impl {
 public:
  explicit Impl(ClientServices services) : services_(std::move(services)) {}

  void get(std::string_view url_text, BodySink& sink, const ResumePoint* resume, TransferFacts& facts) {
    facts = TransferFacts{};
    if (cancel_.raised()) throw cancelled_error();
    if (resume) {
      if (const auto problem = resume_point_problem(*resume, system_now()))
        throw HttpError(HttpError::Kind::ResumeRefused, "the kept partial file cannot be continued: " + *problem);
      trace_step("continuing the kept file at byte " + std::to_string(resume->offset) + " of " +
                 std::to_string(resume->complete_length) + " (If-Range " + validator_kind_name(resume->validator_kind) +
                 ")");
    }
    // The GET's own inputs and outputs, for the exchanges below.
    resume_ = resume;
    facts_ = &facts;
    HttpUrl url;
    try {
      url = parse_http_url(url_text);
    } catch (const UrlError& e) {
      throw HttpError(HttpError::Kind::Url,
                      std::string("cannot request \"") + std::string(url_text) + "\": " + e.what());
    }
    // Once a request of the chain went over TLS, none goes in the clear:
    // the redirect would hand the rest of the transfer to the network.
    bool private_so_far = url.secure();
    for (int redirects = 0;; ++redirects) {
      ExchangeResult result = exchange(url, sink);
      switch (result.disposition) {
        case Disposition::Keep: return;
        case Disposition::Fail:
          if (result.status == 401 || result.status == 407)
            throw HttpError(result.status,
                            "the server asks for authentication (" + std::to_string(result.status) + ")");
          throw HttpError(result.status, "the server answered " + std::to_string(result.status));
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
      if (private_so_far && !url.secure())
        throw HttpError(HttpError::Kind::Redirect,
                        "refusing a redirect from https back to plain http (" + loggable_url(url) + ")");
      private_so_far = private_so_far || url.secure();
      trace_step("redirect (" + std::to_string(result.status) + ") to " + loggable_url(url));
      // A sink being resumed holds the kept body, which no redirect replaces.
      if (!resume) sink.restart();
    }
  }

  void disconnect() noexcept {
    std::unique_ptr<Connection> closing = take_connection();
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
  // A proxy's sign-in in progress for one request.
  struct SignInState {
    std::unique_ptr<ProxySignIn::Exchange> exchange;
    std::string scheme;         // "Negotiate" or "NTLM", as the first challenge chose it
    std::string authorization;  // "NTLM <token>" for the next request; empty before a 407
    // The pending token answers the proxy's own challenge token, not the
    // first 407: an NTLM one is good only on the connection that challenge came on.
    bool answers_challenge = false;
    bool started_over = false;
    int rounds = 0;
  };

  // What differs between the two requests a proxy may answer with 407: a
  // plain request in absolute form and a CONNECT. The challenge, the next
  // token, the reconnect and the round limit are decided for both in
  // answer_signed_in().
  struct ProxiedRequest {
    // The proxy whose 407 this request answers. Null when a 407 would be the
    // server's own (a direct request, or one inside a tunnel): that only
    // fails the request, for the user's tokens go to no one but the proxy.
    const ProxyEndpoint* proxy = nullptr;
    bool connect = false;  // its answer is read as the answer to a CONNECT
    // The connection to send on; `reused` tells one kept from an earlier answer.
    std::function<Connection&(bool& reused)> connection;
    std::function<std::string(std::string_view proxy_authorization)> bytes;
    std::function<void(const AnswerHead&)> on_answer;  // every answer, 407s included
    std::function<HttpError()> no_answer;              // a new connection that closed unanswered
  };

  // Sends `request` until an answer comes that is not a 407 of its proxy,
  // and hands that answer to `on_final` with the reader at its body.
  template <typename OnFinalAnswer>
  auto answer_signed_in(const ProxiedRequest& request, OnFinalAnswer&& on_final) {
    SignInState sign_in;
    bool kept_after_407 = false;
    for (;;) {
      bool reused = false;
      CancellableConnection connection(request.connection(reused), cancel_);
      reused = reused || kept_after_407;
      kept_after_407 = false;
      const std::string bytes = request.bytes(sign_in.authorization);
      bool sent = true;
      try {
        connection.send_all(bytes.data(), bytes.size());
      } catch (const HttpError& e) {
        if (!reused || e.kind() != HttpError::Kind::Reset) throw;
        sent = false;
      }
      AnswerReader reader(connection, buffer_, read_timeout);
      std::optional<AnswerHead> head;
      if (sent) head = request.connect ? reader.read_connect_head() : reader.read_head();
      if (!head) {
        disconnect();
        if (!reused) throw request.no_answer();
        // The peer closed the kept connection before it took the request
        // (idle too long, or a proxy that closes after each 407 without
        // saying so): the request goes again on a new connection.
        if (sign_in.exchange && must_start_over(sign_in)) start_over(*request.proxy, sign_in);
        continue;
      }
      request.on_answer(*head);
      if (head->status == 407 && request.proxy) {
        if (head->has_body) read_body(*head, nullptr, reader);
        kept_after_407 = reader.connection_reusable();
        if (!kept_after_407) disconnect();
        answer_proxy_challenge(*head, *request.proxy, kept_after_407, sign_in);
        continue;
      }
      return on_final(*head, reader);
    }
  }

  // One request and its answer to `url`'s host, directly or through the
  // proxy that the resolver names for it.
  ExchangeResult exchange(const HttpUrl& url, BodySink& sink) {
    Route route = route_for(url);
    auto now = CookieJar::Clock::now();
    const std::string cookie = cookies_.header_value(url, now);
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

    // Connecting first settles the route, which shapes the request: a proxy
    // that cannot be reached gives way here to the next route of its list,
    // which may be DIRECT. A reconnect during a sign-in then goes back to the
    // proxy taken, never on along the list.
    bool first_reused = false;
    Connection* first = &connection_for(url, route, first_reused);
    route.fallbacks.clear();
    // Through a proxy a plain request names the whole URL; a private one
    // goes through a tunnel, where the server sees it as if direct.
    const bool absolute_form = route.proxy.has_value() && !url.secure();
    ProxiedRequest request;
    // Only the proxy itself may ask for a sign-in: inside a tunnel a 407
    // comes from the server.
    request.proxy = absolute_form ? &*route.proxy : nullptr;
    request.connection = [&](bool& reused) -> Connection& {
      if (!first) return connection_for(url, route, reused);
      reused = first_reused;
      return *std::exchange(first, nullptr);
    };
    request.bytes = [&](std::string_view authorization) {
      return build_get_request(url, {.absolute_form = absolute_form,
                                     .basic_authorization = basic_requested_,
                                     .proxy_authorization = authorization,
                                     .cookie = cookie,
                                     .range_start = range_start(),
                                     .if_range = if_range()});
    };
    request.on_answer = [&](const AnswerHead& head) {
      trace_step(loggable_url(url) + ": status " + std::to_string(head.status));
      note_answer(url, head);
      for (const auto& set_cookie : head.set_cookies) cookies_.store(url, set_cookie, now);
      if (head.status == 401 && head.asks_for_basic) basic_requested_ = true;
    };
    request.no_answer = [] {
      return HttpError(HttpError::Kind::Reset, "the server closed the connection without answering");
    };
    return answer_signed_in(request, [&](const AnswerHead& head, AnswerReader& reader) {
      ExchangeResult result;
      result.status = head.status;
      result.location = head.location;
      if (head.status >= 200 && head.status < 300) {
        result.disposition = Disposition::Keep;
      } else if (head.status >= 300 && head.status < 400 && head.status != 304 && handle_redirects) {
        result.disposition = Disposition::Redirect;
      }
      if (result.disposition == Disposition::Keep || (resume_ && head.status == 416))
        keep_answer(url, head, sink, reader);
      else if (head.has_body)
        read_body(head, nullptr, reader);
      guard.keep = reader.connection_reusable();
      return result;
    });
  }

  Route route_for(const HttpUrl& url) {
    Route route = services_.proxies ? services_.proxies->route_for(url, cancel_)
                                    : Route{std::nullopt, "no proxy settings on this system"};
    trace_step("GET " + loggable_url(url) +
               (route.proxy ? " through the proxy " + route.proxy->text() : std::string(" direct")) + " (" +
               route.reason + ")");
    return route;
  }

  // Takes the sign-in one round on, in answer to a proxy's 407 that came on
  // a connection the proxy kept (`kept`) or closed. Throws (Kind::ProxySignIn)
  // when the proxy wants what we cannot give, or when it challenges afresh a
  // sign-in that has already answered (refused).
  void answer_proxy_challenge(const AnswerHead& head, const ProxyEndpoint& proxy, bool kept, SignInState& sign_in) {
    const std::optional<ProxyChallenge> challenge = choose_proxy_challenge(head.proxy_authenticate);
    if (!challenge)
      throw HttpError(HttpError::Kind::ProxySignIn,
                      "the proxy " + proxy.text() + " asks for a sign-in this program cannot give (" +
                          offered_schemes(head.proxy_authenticate) +
                          "); it signs in only with the user's own logon (Negotiate or NTLM)");
    if (!services_.proxy_sign_in)
      throw HttpError(HttpError::Kind::ProxySignIn, "the proxy " + proxy.text() + " asks for a sign-in (" +
                                                        challenge->scheme + ") and this system offers none");
    if (sign_in.exchange && challenge->token.empty())
      throw HttpError(HttpError::Kind::ProxySignIn,
                      "the proxy " + proxy.text() + " refused the sign-in (" + challenge->scheme + ")");
    if (!sign_in.exchange) {
      trace_step("the proxy " + proxy.text() + " asks for a sign-in: " + challenge->scheme +
                 " with the user's own logon");
      sign_in.scheme = challenge->scheme;
      sign_in.exchange = services_.proxy_sign_in->begin(sign_in.scheme, proxy.host);
    }
    sign_in.answers_challenge = !challenge->token.empty();
    if (!kept && must_start_over(sign_in)) {
      start_over(proxy, sign_in);
      return;
    }
    next_token(proxy, challenge->token, sign_in);
  }

  // NTLM signs in the connection, not the user: its answer to a challenge
  // means nothing on another connection. A first token may go on any
  // connection, and so may Negotiate's (Kerberos) answers.
  static bool must_start_over(const SignInState& sign_in) {
    return sign_in.answers_challenge && sign_in.scheme == "NTLM";
  }

  // The proxy closed the connection its NTLM challenge came on: a new
  // connection starts the sign-in again, once.
  void start_over(const ProxyEndpoint& proxy, SignInState& sign_in) {
    if (sign_in.started_over)
      throw HttpError(HttpError::Kind::ProxySignIn,
                      "the proxy " + proxy.text() +
                          " closed the connection in the middle of the NTLM sign-in again; NTLM signs in over "
                          "one connection that the proxy keeps");
    sign_in.started_over = true;
    trace_step("the proxy " + proxy.text() +
               " closed the connection in the middle of the NTLM sign-in: starting it again on a new connection");
    sign_in.exchange = services_.proxy_sign_in->begin(sign_in.scheme, proxy.host);
    sign_in.answers_challenge = false;
    next_token(proxy, "", sign_in);
  }

  // Every token sent counts a round, those of a sign-in started over too:
  // a proxy that keeps challenging is not signing us in.
  void next_token(const ProxyEndpoint& proxy, std::string_view challenge, SignInState& sign_in) {
    if (++sign_in.rounds > kMaxSignInRounds)
      throw HttpError(HttpError::Kind::ProxySignIn, "the sign-in at the proxy " + proxy.text() + " (" + sign_in.scheme +
                                                        ") did not end after " + std::to_string(kMaxSignInRounds) +
                                                        " rounds");
    sign_in.authorization = sign_in.scheme + " " + sign_in.exchange->next_token(challenge);
  }

  // Asks `proxy`, over the connection to it, for a tunnel to `url`'s host.
  void open_tunnel(const HttpUrl& url, const ProxyEndpoint& proxy) {
    ProxiedRequest request;
    request.proxy = &proxy;
    request.connect = true;
    request.connection = [&](bool&) -> Connection& {
      if (!connection_) adopt(services_.transport->connect(proxy.host, proxy.port, connect_timeout, cancel_));
      return *connection_;
    };
    request.bytes = [&](std::string_view authorization) { return build_connect_request(url, authorization); };
    request.on_answer = [&](const AnswerHead& head) {
      trace_step("the proxy " + proxy.text() + " answered " + std::to_string(head.status) + " to CONNECT " +
                 url.authority());
    };
    request.no_answer = [&] {
      return HttpError(HttpError::Kind::Proxy,
                       "the proxy " + proxy.text() + " closed the connection without answering CONNECT");
    };
    answer_signed_in(request, [&](const AnswerHead& head, AnswerReader& reader) {
      if (head.status / 100 == 2) return;
      if (head.has_body) read_body(head, nullptr, reader);
      throw HttpError(HttpError::Kind::Proxy, "the proxy " + proxy.text() + " answered " + std::to_string(head.status) +
                                                  " to CONNECT " + url.authority());
    });
  }

  std::optional<std::uint64_t> range_start() const {
    return resume_ ? std::optional<std::uint64_t>(resume_->offset) : std::nullopt;
  }
  std::string_view if_range() const { return resume_ ? std::string_view(resume_->validator) : std::string_view(); }

  // What the GET's caller learns of every answer as it arrives.
  void note_answer(const HttpUrl& url, const AnswerHead& head) {
    facts_->final_url = url.text();
    facts_->status = head.status;
    facts_->retry_after.reset();
    if ((head.status == 502 || head.status == 503 || head.status == 504) && head.retry_after)
      facts_->retry_after = parse_retry_after(
          *head.retry_after, head.date ? parse_http_date(*head.date, system_now()) : std::nullopt, system_now());
  }

  // The answer whose body the GET keeps (or a 416 to a resumed request): the
  // whole body from the sink's start, or the rest of the kept one after it,
  // or a refusal that leaves the sink as it is.
  void keep_answer(const HttpUrl& url, const AnswerHead& head, BodySink& sink, AnswerReader& reader) {
    const KeptAnswerPlan plan = plan_kept_answer(head, url.text(), resume_, system_now());
    using Action = KeptAnswerPlan::Action;
    if (plan.action == Action::Refuse) {
      trace_step("the server does not continue the kept file: " + plan.refusal);
      throw HttpError(HttpError::Kind::ResumeRefused, "the server does not continue the kept file: " + plan.refusal);
    }
    facts_->strong_etag = plan.validators.strong_etag;
    facts_->last_modified = plan.validators.last_modified;
    facts_->complete_length = plan.complete_length;
    facts_->body_start = plan.body_start;
    Placement placement{0, head.content_length};
    if (plan.action == Action::Continue) {
      trace_step("the server continues the kept file at byte " + std::to_string(plan.body_start));
      facts_->resume = TransferFacts::Resume::Continued;
      placement = {plan.body_start, plan.complete_length, true};
    } else if (plan.action == Action::StartOver) {
      trace_step("the server sends the whole file again (" + std::to_string(head.status) + ")");
      facts_->resume = TransferFacts::Resume::StartedOver;
      sink.restart();
    }
    if (head.has_body) transfer_body(reader, &sink, placement);
  }

  // Reads a body into `sink` (or drops it when `sink` is null), raising the
  // work events and sizing the sink to an announced length.
  void read_body(const AnswerHead& head, BodySink* sink, AnswerReader& reader) {
    transfer_body(reader, sink, Placement{0, head.content_length});
  }

  void transfer_body(AnswerReader& reader, BodySink* sink, const Placement& placement) {
    const bool sized = sink != nullptr && placement.whole_length.has_value();
    // Refused before the sink (a file) is enlarged to it.
    if (sized && *placement.whole_length > body_limit) {
      throw HttpError(HttpError::Kind::TooLarge, "the answer announces " + std::to_string(*placement.whole_length) +
                                                     " bytes, more than the limit of " + std::to_string(body_limit));
    }
    if (placement.continues) sink->keep(placement.start);
    if (sized) sink->set_size(*placement.whole_length);
    // A body framed by chunks can bring more than its range: never past the file's end.
    SinkWriter writer(sink, (sized ? std::min(body_limit, *placement.whole_length) : body_limit) - placement.start);
    notify_begin(static_cast<std::int64_t>(placement.whole_length.value_or(0)));
    // A continued body's bar starts where the kept bytes end.
    std::uint64_t count = placement.start;
    std::uint64_t reported = count;
    if (count != 0) notify_work(static_cast<std::int64_t>(count));
    auto last_report = std::chrono::steady_clock::now();
    for (;;) {
      try {
        if (reader.body_done()) break;
        count += reader.read_body_some(writer);
        if (sink) facts_->written = writer.written();
        if (writer.over_limit()) {
          throw HttpError(HttpError::Kind::TooLarge,
                          "the body grows past the limit of " + std::to_string(body_limit) + " bytes");
        }
        // A clean close short of the framing is a body cut short, not its end
        // (only the kept body matters: a redirect's or an error's is dropped).
        if (sink && reader.ended_early()) {
          throw HttpError(HttpError::Kind::Truncated,
                          truncated_message(placement.start + writer.received(), placement.whole_length));
        }
      } catch (const HttpError& e) {
        // Cancelled: the file keeps the size it was given, and nobody is
        // listening any more.
        if (e.kind() == HttpError::Kind::Cancelled) throw;
        // The body broke off (or grew too large): keep what arrived, report
        // it, close the pair of events, fail.
        if (sized) {
          try {
            sink->set_size(placement.start + writer.written());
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
    if (sized) sink->set_size(placement.start + writer.written());
    notify_end();
  }

  static std::string connection_key(const HttpUrl& url, const Route& route) {
    return (route.proxy ? "proxy " + route.proxy->text() : std::string("direct")) + "|" +
           (url.secure() ? "https|" : "http|") + url.host_key() + "|" + std::to_string(url.port);
  }

  // The open connection for `url` along `route`: the one kept from the last
  // answer when it leads to the same place the same way, else a new one
  // (to the server or the proxy, through a tunnel and TLS for https).
  // `route` becomes the route taken (see ProxyFailover).
  Connection& connection_for(const HttpUrl& url, Route& route, bool& reused) {
    failover_.prefer_reachable(route);
    if (connection_ && connection_key_ == connection_key(url, route)) {
      reused = true;
      return *connection_;
    }
    // The old connection goes before the new one is made, so that a connect
    // that waits holds nothing open to the old place. Only that order rests
    // on it: the new connection would replace the old one in adopt() anyway,
    // and a failed request closes whatever is left.
    disconnect();
    if (url.secure() && !services_.tls)
      throw HttpError(HttpError::Kind::Tls, "cannot request " + loggable_url(url) + ": no TLS on this system");
    adopt(failover_.connect(route, ProxyEndpoint{url.host, url.port},
                            [this](const std::string& host, std::uint16_t port) {
                              return services_.transport->connect(host, port, connect_timeout, cancel_);
                            }));
    if (url.secure()) {
      if (route.proxy) open_tunnel(url, *route.proxy);
      // The TLS layer ends its handshake itself when a cancel comes.
      adopt(services_.tls->secure(take_connection(), url.host, read_timeout, cancel_));
      trace_step("TLS with " + url.host + " established");
    }
    connection_key_ = connection_key(url, route);
    reused = false;
    return *connection_;
  }

  // Makes `connected` the connection that a cancel shuts down.
  void adopt(std::unique_ptr<Connection> connected) {
    {
      // cancel() may be using the connection on another thread right now.
      const std::lock_guard lock(connection_mutex_);
      connection_ = std::move(connected);
    }
    // A cancel that came just as the connection was made found none to shut down.
    if (cancel_.raised()) throw cancelled_error();
  }

  std::unique_ptr<Connection> take_connection() noexcept {
    const std::lock_guard lock(connection_mutex_);
    return std::move(connection_);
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
  ProxyFailover failover_;
  std::vector<char> buffer_;
  CookieJar cookies_;
  bool basic_requested_ = false;
  // The running GET's resume point (null: none) and what it learns; set as each GET starts.
  const ResumePoint* resume_ = nullptr;
  TransferFacts* facts_ = nullptr;
};

HttpClient::HttpClient(std::shared_ptr<Transport> transport) : HttpClient(direct_only(std::move(transport))) {}
HttpClient::HttpClient(ClientServices services) : impl_(std::make_unique<Impl>(std::move(services))) {}
HttpClient::~HttpClient() = default;
void HttpClient::set_read_timeout(std::chrono::milliseconds timeout) { impl_->read_timeout = timeout; }
void HttpClient::set_connect_timeout(std::chrono::milliseconds timeout) { impl_->connect_timeout = timeout; }
void HttpClient::set_handle_redirects(bool on) { impl_->handle_redirects = on; }
void HttpClient::set_body_limit(std::uint64_t bytes) { impl_->body_limit = bytes; }
void HttpClient::set_work_listener(WorkListener* listener) { impl_->listener = listener; }
void HttpClient::set_receive_tuning(const ReceiveTuning& tuning) { impl_->tuning = tuning; }
void HttpClient::get(std::string_view url, BodySink& sink) {
  TransferFacts facts;
  impl_->get(url, sink, nullptr, facts);
}
void HttpClient::get(std::string_view url, BodySink& sink, const ResumePoint* resume, TransferFacts& facts) {
  impl_->get(url, sink, resume, facts);
}
void HttpClient::disconnect() noexcept { impl_->disconnect(); }
void HttpClient::cancel() noexcept { impl_->cancel(); }

}  // namespace qiro::http
