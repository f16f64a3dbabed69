#include "http/proxy_challenge.h"

#include <string_view>

#include "http/ascii_text.h"

namespace qiro::http {
namespace {

// The challenges of one header value: "Negotiate, NTLM", "Basic realm=\"a,b\", NTLM abc==".
// A comma inside quotes does not separate; a piece whose first word holds
// '=' is a parameter of the challenge before it, not a challenge.
struct Challenge {
  std::string_view scheme;
  std::string_view rest;
};

std::vector<Challenge> split_challenges(std::string_view value) {
  std::vector<Challenge> challenges;
  bool quoted = false;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= value.size(); ++i) {
    if (i < value.size()) {
      if (value[i] == '"') quoted = !quoted;
      if (value[i] != ',' || quoted) continue;
    }
    std::string_view piece = trim_blanks(value.substr(start, i - start));
    start = i + 1;
    if (piece.empty()) continue;
    const std::size_t space = piece.find(' ');
    const std::string_view first = piece.substr(0, space);
    if (first.find('=') != std::string_view::npos && !challenges.empty()) continue;  // a parameter
    challenges.push_back(
        {first, space == std::string_view::npos ? std::string_view{} : trim_blanks(piece.substr(space))});
  }
  return challenges;
}

}  // namespace

std::optional<ProxyChallenge> choose_proxy_challenge(const std::vector<std::string>& proxy_authenticate) {
  std::optional<ProxyChallenge> ntlm;
  for (const std::string& value : proxy_authenticate) {
    for (const Challenge& c : split_challenges(value)) {
      // A token is one base64 word; anything else (parameters) is not ours to send back.
      const bool one_word = c.rest.find_first_of(" ,\"") == std::string_view::npos;
      const std::string token = one_word ? std::string(c.rest) : std::string();
      if (ascii_iequals(c.scheme, "Negotiate")) return ProxyChallenge{"Negotiate", token};
      if (ascii_iequals(c.scheme, "NTLM") && !ntlm) ntlm = ProxyChallenge{"NTLM", token};
    }
  }
  return ntlm;
}

std::string offered_schemes(const std::vector<std::string>& proxy_authenticate) {
  std::string names;
  for (const std::string& value : proxy_authenticate) {
    for (const Challenge& c : split_challenges(value)) {
      if (!names.empty()) names += ", ";
      // Only the scheme's name: it is a token of letters, nothing secret.
      for (const char ch : c.scheme.substr(0, 32))
        names += is_ascii_alpha(ch) || is_ascii_digit(ch) || ch == '-' ? ch : '?';
    }
  }
  return names.empty() ? "none" : names;
}

}  // namespace qiro::http
