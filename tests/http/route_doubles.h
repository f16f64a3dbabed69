#pragma once
// Stand-ins for what the system gives the client beyond sockets: a resolver
// with fixed answers, a TLS layer whose "handshake" is one readable exchange
// over the real connection, and a proxy sign-in with predictable tokens.
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "http/client_services.h"
#include "http/http_client.h"

namespace qiro::http::test {

// Answers every URL with the same route (until set() changes it) and
// records what it was asked.
class FixedResolver : public ProxyResolver {
 public:
  explicit FixedResolver(Route route) : route_(std::move(route)) {}
  void set(Route route) {
    const std::lock_guard lock(mutex_);
    route_ = std::move(route);
  }
  Route route_for(const HttpUrl& url, CancelSignal&) override {
    const std::lock_guard lock(mutex_);
    asked_.push_back(url.text());
    return route_;
  }
  std::vector<std::string> asked() const {
    const std::lock_guard lock(mutex_);
    return asked_;
  }

 private:
  Route route_;
  mutable std::mutex mutex_;
  std::vector<std::string> asked_;
};

// "TLS" that a scripted server can take part in: the handshake sends
// "HELLO <server name>\r\n\r\n" and wants "WELCOME\r\n\r\n" back; the
// connection then carries the bytes as they are.
class MarkerTls : public TlsLayer {
 public:
  std::unique_ptr<Connection> secure(std::unique_ptr<Connection> inner, const std::string& server_name,
                                     std::chrono::milliseconds read_timeout, CancelSignal&) override {
    names.push_back(server_name);
    const std::string hello = "HELLO " + server_name + "\r\n\r\n";
    inner->send_all(hello.data(), hello.size());
    std::string answer;
    char c = 0;
    while (answer.size() < 64 && answer.find("\r\n\r\n") == std::string::npos) {
      if (inner->receive(&c, 1, read_timeout) == 0) break;
      answer.push_back(c);
    }
    if (answer != "WELCOME\r\n\r\n") throw HttpError(HttpError::Kind::Tls, "handshake refused: " + answer);
    return inner;
  }
  std::vector<std::string> names;
};

// Tokens that show what they answer: "T1" first, then "T-<challenge>".
class PredictableSignIn : public ProxySignIn {
 public:
  class Exchange : public ProxySignIn::Exchange {
   public:
    explicit Exchange(PredictableSignIn& owner) : owner_(owner) {}
    std::string next_token(std::string_view challenge) override {
      owner_.challenges.emplace_back(challenge);
      return challenge.empty() ? "T1" : "T-" + std::string(challenge);
    }

   private:
    PredictableSignIn& owner_;
  };
  std::unique_ptr<ProxySignIn::Exchange> begin(std::string_view scheme, const std::string& proxy_host) override {
    begun.push_back(std::string(scheme) + " " + proxy_host);
    return std::make_unique<Exchange>(*this);
  }
  std::vector<std::string> begun;
  std::vector<std::string> challenges;
};

}  // namespace qiro::http::test
