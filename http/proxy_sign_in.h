#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qiro::http {

// A proxy's sign-in with the logged-on user's own credentials, as the
// system's stacks do it without asking (SSPI's Negotiate and NTLM on
// Windows). No password is ever asked for, stored or logged, nor a token.
class ProxySignIn {
 public:
  virtual ~ProxySignIn() = default;

  // One sign-in: a sequence of tokens exchanged over one connection.
  class Exchange {
   public:
    virtual ~Exchange() = default;
    // The next token to send (base64, without the scheme's name), given the
    // proxy's last challenge token (base64; empty for the first request).
    // Throws HttpError (Kind::ProxySignIn) when the sign-in cannot go on.
    virtual std::string next_token(std::string_view challenge) = 0;
  };

  // Starts a sign-in with `scheme` ("Negotiate" or "NTLM") at the proxy
  // `proxy_host`. Throws HttpError (Kind::ProxySignIn) when the system has no
  // credentials for it.
  virtual std::unique_ptr<Exchange> begin(std::string_view scheme, const std::string& proxy_host) = 0;
};

}  // namespace qiro::http
