#pragma once
#include <optional>
#include <string>
#include <vector>

namespace qiro::http {

// One challenge of a proxy's 407 that we can answer.
struct ProxyChallenge {
  std::string scheme;  // "Negotiate" or "NTLM", as we name them to the proxy
  std::string token;   // the proxy's token (base64); empty on the first 407
  bool operator==(const ProxyChallenge&) const = default;
};

// The challenge to answer among a 407's Proxy-Authenticate values: Negotiate
// before NTLM, as the system's stacks prefer; nullopt when the proxy offers
// neither (Basic or Digest alone would need a password we never ask for).
std::optional<ProxyChallenge> choose_proxy_challenge(const std::vector<std::string>& proxy_authenticate);

// The schemes a 407 offers, for the log ("Basic, Digest"; "none" when it
// names none). Never a token.
std::string offered_schemes(const std::vector<std::string>& proxy_authenticate);

}  // namespace qiro::http
