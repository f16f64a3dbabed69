/*
 * Turns text into an HttpUrl and writes one back out as a Host value, a proxy target or a whole
 * URL. Both parsers check the raw text first, cut it into a Reference without judging its parts,
 * and let finish() validate, normalise and encode them. Resolving fills the gaps of a relative
 * Reference from the base URL before that last step, so both routes obey the same host, port and
 * length rules. Failures leave as UrlError, and no state is shared between calls.
 */
#include "http/url.h"

#include <algorithm>
#include <optional>

#include "http/ascii_text.h"

namespace qiro::http {
namespace {

// The parts of a URI reference (RFC 3986, section 3); the fragment is dropped.
struct Reference {
  // An absent part differs from an empty one: "x?" has an empty query, "x" has none, and
  // resolution treats the two differently.
  std::optional<std::string> scheme;
  std::optional<std::string> authority;
  std::string path;
  std::optional<std::string> query;  // without '?'
};

Reference split_reference(std::string_view text) {
  Reference r;
  // The fragment goes first, so a '?', ':' or "//" inside it cannot be taken for a delimiter.
  if (auto hash = text.find('#'); hash != std::string_view::npos) text = text.substr(0, hash);
  // scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":"
  if (!text.empty() && is_ascii_alpha(text[0])) {
    std::size_t i = 1;
    while (i < text.size() &&
           (is_ascii_alpha(text[i]) || is_ascii_digit(text[i]) || text[i] == '+' || text[i] == '-' || text[i] == '.'))
      ++i;
    // Without a colon right after the run of scheme characters, text stays untouched: "a/b:c"
    // stops at '/' and is all path.
    if (i < text.size() && text[i] == ':') {
      r.scheme = std::string(text.substr(0, i));
      text.remove_prefix(i + 1);
    }
  }
  if (text.substr(0, 2) == "//") {
    text.remove_prefix(2);
    auto end = text.find_first_of("/?");
    r.authority = std::string(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end);
  }
  auto q = text.find('?');
  r.path = std::string(text.substr(0, q));
  if (q != std::string_view::npos) r.query = std::string(text.substr(q + 1));
  return r;
}

// RFC 3986, section 5.2.4.
std::string remove_dot_segments(std::string_view input) {
  std::string output;
  while (!input.empty()) {
    if (input.substr(0, 3) == "../") {
      input.remove_prefix(3);
    } else if (input.substr(0, 2) == "./") {
      input.remove_prefix(2);
    } else if (input.substr(0, 3) == "/./") {
      input.remove_prefix(2);
    } else if (input == "/.") {
      input = "/";
    } else if (input.substr(0, 4) == "/../" || input == "/..") {
      input = input.size() == 3 ? std::string_view("/") : input.substr(3);
      auto last = output.rfind('/');
      output.erase(last == std::string::npos ? 0 : last);
    } else if (input == "." || input == "..") {
      input = {};
    } else {
      // Searching from index 1 skips the segment's own leading slash, so every pass consumes at
      // least one character and empty segments as in "a//b" survive.
      auto next = input.find('/', 1);
      output.append(input.substr(0, next));
      input = next == std::string_view::npos ? std::string_view{} : input.substr(next);
    }
  }
  return output;
}

// RFC 3986, section 5.2.3.
std::string merge_paths(const std::string& base_path, const std::string& reference_path) {
  auto last = base_path.rfind('/');
  if (last == std::string::npos) return "/" + reference_path;
  return base_path.substr(0, last + 1) + reference_path;
}

// Keeping '%' makes encoding repeatable: a base path that already holds "%20" passes through
// finish() again without becoming "%2520".
bool keeps_as_is(unsigned char c) {
  // unreserved, sub-delims, ":", "@", "/", "?" and "%" (already encoded)
  if (is_ascii_alpha(static_cast<char>(c)) || is_ascii_digit(static_cast<char>(c))) return true;
  return std::string_view("-._~!$&'()*+,;=:@/?%").find(static_cast<char>(c)) != std::string_view::npos;
}

// Spaces, non-ASCII bytes and other characters that may not stand on a
// request line are sent percent-encoded, as browsers do.
std::string encode_for_request_line(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // The bytes must be unsigned, or a non-ASCII one would give a negative index into kHex. 0xE9
  // becomes "%E9".
  for (unsigned char c : text) {
    if (keeps_as_is(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

void reject_control_characters(std::string_view text) {
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7F) throw UrlError(UrlError::Reason::Malformed, "the URL holds a control character");
}

bool is_host_char(char c) {
  return is_ascii_alpha(c) || is_ascii_digit(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '%';
}

// Expects a Reference that is already resolved: without a scheme it throws NotHttp, and without an
// authority Malformed. "localhost:8080/x" also ends as NotHttp, because "localhost" reads as its
// scheme.
HttpUrl finish(const Reference& r) {
  HttpUrl url;
  if (r.scheme && ascii_iequals(*r.scheme, "http")) {
    url.scheme = Scheme::Http;
  } else if (r.scheme && ascii_iequals(*r.scheme, "https")) {
    url.scheme = Scheme::Https;
  } else {
    throw UrlError(UrlError::Reason::NotHttp, "not an http or https URL (scheme \"" + r.scheme.value_or("") + "\")");
  }
  url.port = default_port(url.scheme);
  if (!r.authority) throw UrlError(UrlError::Reason::Malformed, "the URL names no host");
  std::string_view authority = *r.authority;
  // The last '@' counts, so "a@b@host" leaves "host".
  if (auto at = authority.rfind('@'); at != std::string_view::npos)
    authority.remove_prefix(at + 1);  // user info is not used

  // Stays empty for both "host" and "host:", which then keep the scheme's default port.
  std::string_view port_text;
  if (!authority.empty() && authority[0] == '[') {
    auto close = authority.find(']');
    if (close == std::string_view::npos)
      throw UrlError(UrlError::Reason::Malformed, "unclosed IPv6 address in the URL");
    // For "[::1]:8080" close is 4, the host becomes "::1" and rest is ":8080".
    url.host = std::string(authority.substr(1, close - 1));
    url.ipv6_literal = true;
    auto rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != ':') throw UrlError(UrlError::Reason::Malformed, "junk after the IPv6 address in the URL");
      port_text = rest.substr(1);
    }
    if (url.host.empty() || !std::all_of(url.host.begin(), url.host.end(), [](char c) {
          return is_ascii_digit(c) || (ascii_lower(c) >= 'a' && ascii_lower(c) <= 'f') || c == ':' || c == '.';
        }))
      throw UrlError(UrlError::Reason::Malformed, "bad IPv6 address in the URL");
  } else {
    auto colon = authority.find(':');
    url.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) port_text = authority.substr(colon + 1);
    if (url.host.empty() || url.host.size() > 255 || !std::all_of(url.host.begin(), url.host.end(), is_host_char))
      throw UrlError(UrlError::Reason::Malformed, "bad host name in the URL");
  }
  if (!port_text.empty()) {
    // Five digits at most keep std::stoul from overflowing; 99999 still gets past here and fails
    // the range test below.
    if (port_text.size() > 5 || !std::all_of(port_text.begin(), port_text.end(), is_ascii_digit))
      throw UrlError(UrlError::Reason::Malformed, "bad port in the URL");
    unsigned long port = std::stoul(std::string(port_text));
    if (port == 0 || port > 65535) throw UrlError(UrlError::Reason::Malformed, "port out of range in the URL");
    url.port = static_cast<std::uint16_t>(port);
  }
  // Dot segments are removed before encoding, and an encoded "%2e" is not decoded, so it stays an
  // ordinary segment.
  url.path = r.path.empty() ? "/" : encode_for_request_line(remove_dot_segments(r.path));
  if (url.path.empty() || url.path[0] != '/') url.path.insert(url.path.begin(), '/');
  if (r.query) url.query.append(1, '?').append(encode_for_request_line(*r.query));
  // Measured again because encoding can triple a byte: 3000 spaces in a path pass the input check
  // but become 9000 characters.
  if (url.path.size() + url.query.size() + url.host.size() > kMaxUrlLength)
    throw UrlError(UrlError::Reason::Malformed, "the URL is too long");
  return url;
}

void check_input(std::string_view text) {
  if (text.size() > kMaxUrlLength) throw UrlError(UrlError::Reason::Malformed, "the URL is too long");
  reject_control_characters(text);
}

}  // namespace

std::uint16_t default_port(Scheme scheme) { return scheme == Scheme::Https ? 443 : 80; }

// The brackets matter beyond the header: resolve_http_url feeds this value back through finish()
// as an authority, where a bare IPv6 address would be split at its first colon.
std::string HttpUrl::host_header() const {
  std::string value;
  if (ipv6_literal)
    value.append(1, '[').append(host).append(1, ']');
  else
    value = host;
  if (port != default_port(scheme)) value.append(1, ':').append(std::to_string(port));
  return value;
}

std::string HttpUrl::authority() const {
  std::string value = ipv6_literal ? "[" + host + "]" : host;
  return value + ":" + std::to_string(port);
}

std::string HttpUrl::text() const {
  return (scheme == Scheme::Https ? "https://" : "http://") + host_header() + target();
}

std::string HttpUrl::host_key() const { return ascii_lowered(host); }

HttpUrl parse_http_url(std::string_view text) {
  check_input(text);
  return finish(split_reference(text));
}

HttpUrl resolve_http_url(const HttpUrl& base, std::string_view reference) {
  // Runs before trimming, so surrounding blanks count towards the length limit and a tab is
  // refused, not trimmed.
  check_input(reference);
  // Surrounding blanks are not part of a Location value.
  while (!reference.empty() && reference.front() == ' ') reference.remove_prefix(1);
  while (!reference.empty() && reference.back() == ' ') reference.remove_suffix(1);
  Reference r = split_reference(reference);
  Reference target;
  target.scheme = base.scheme == Scheme::Https ? "https" : "http";
  if (r.scheme) {
    target = r;
  } else if (r.authority) {
    target.authority = r.authority;
    target.path = r.path;
    target.query = r.query;
  } else {
    // A default port is left out here and restored by finish(), since target has the base's
    // scheme.
    target.authority = base.host_header();
    if (r.path.empty()) {
      target.path = base.path;
      // An empty reference keeps the base's query, while a lone "?" replaces it with an empty one.
      // The base's leading '?' is cut off because finish() adds its own.
      target.query = r.query ? r.query : (base.query.empty() ? std::nullopt : std::optional(base.query.substr(1)));
    } else {
      // With base path "/a/b", the reference "../c" merges to "/a/../c", which finish() reduces to
      // "/c".
      target.path = r.path[0] == '/' ? r.path : merge_paths(base.path, r.path);
      target.query = r.query;
    }
  }
  return finish(target);
}

}  // namespace qiro::http
